#pragma once

#include "platform/files/FileServices.h"

#include <string>
#include <string_view>

#include <sys/stat.h>

namespace platform {

// The test file this process made last, pinned by an O_PATH descriptor from
// its create to its deletion. A file error, exit() or an escaped exception
// removes that file, and only that file: while the pin holds its inode, no
// other file at the name can have its device and inode numbers.
//
// Pins the file open at fd, just made at path (a resolved path); false, and
// nothing pinned, when the name no longer refers to that file.
bool PinCreatedFile(int fd, const std::string& path) noexcept;
// Whether a file made at path is pinned, and whether `info` (an lstat or
// fstat) is that file.
bool HasPinAt(const std::string& path) noexcept;
bool IsPinnedFile(const std::string& path, const struct stat& info) noexcept;
// Lets go of the pin without removing anything.
void ForgetCreatedFile() noexcept;

enum class Removal {
    Removed, // its name is gone
    None,    // nothing of ours to remove: none made, or somebody removed it
    Kept,    // ours is still on the disk (read-only, an I/O error, unmounted)
};
// Removes the pinned file while its name still refers to it, and lets go of
// it. Safe in a signal handler and at exit.
Removal RemoveCreatedFile() noexcept;
// As RemoveCreatedFile, when the pinned file is the one made at path.
Removal RemoveCreatedFileAt(const std::string& path) noexcept;

// One run at a time per test file: flock(2) on the test file's folder,
// opened read-only. Only who may open the folder can take it; it holds in
// every namespace of the machine; the kernel drops it with the process; it
// leaves no file.
class TestFileClaim {
public:
    enum State {
        Held,        // ours until destroyed, on every machine the folder's filesystem has
        HeldHere,    // ours on this machine; the folder is on a network filesystem whose
                     // directory locks stay in this kernel (NFS, SMB, 9p, FUSE)
        Unavailable, // the folder cannot be opened, or takes no lock
        Taken,       // another process holds it
        NotNeeded,   // the folder is not there: the run will fail before it makes a file
    };

    explicit TestFileClaim(std::string_view name);
    ~TestFileClaim();
    TestFileClaim(const TestFileClaim&) = delete;
    TestFileClaim& operator=(const TestFileClaim&) = delete;
    State Result() const { return state_; }

private:
    State state_ = NotNeeded;
    FileDescriptor folder_;
};

// Whether a file of ours in `folder` (its stat) can be no live run's: this
// process holds the claim on that folder, and the claim reaches every run
// that could use it.
bool NoLiveRunIn(const struct stat& folder) noexcept;

} // namespace platform

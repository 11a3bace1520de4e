#pragma once

#include "platform/files/FileServices.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace platform {

// The test file that this process made last: its folder, held from the
// claim on, its name there, and the file itself, pinned by a descriptor
// that also holds the file's lock from its create to its deletion. A file
// error, exit() or an escaped exception removes that file, and only that
// file: while the pin holds its inode, no other file at the name can have
// its device and inode numbers.

// Whether a file made at path (a resolved path) is pinned; and the held
// folder and name it was made at, for the opens of the passes.
bool HasPinAt(const std::string& path) noexcept;
int PinnedFolder() noexcept;
const char* PinnedName() noexcept;
// Whether `info` (an fstat or an fstatat) is the pinned file.
bool IsPinnedFile(const struct stat& info) noexcept;
// Lets go of the pin without removing anything.
void ForgetCreatedFile() noexcept;

// Cuts the pinned file to zero length, name and lock kept: between the
// cached and the non-cached passes, where a removed name would let another
// run take the drive. A failure is left to the next open to tell.
void EmptyCreatedFile() noexcept;

// Whether others than this user could read the pinned file: where the
// filesystem keeps no modes of its own (FAT, exFAT, NTFS through FUSE, some
// network mounts), the mode 0600 it was made with is not what it got.
bool OthersMayReadCreatedFile() noexcept;

enum class Removal {
    Removed,    // its name is gone
    None,       // nothing of ours to remove: none made, or somebody removed it
    Kept,       // ours is still on the disk (read-only, an I/O error, unmounted)
    SecondName, // its name is gone, but another name made during the run keeps its data
};
// Removes the pinned file while its name still refers to it, and lets go of
// it. Safe in a signal handler and at exit.
Removal RemoveCreatedFile() noexcept;
// As RemoveCreatedFile, when the pinned file is the one made at path.
Removal RemoveCreatedFileAt(const std::string& path) noexcept;

// Why the file that `info` describes (an lstat) is none of the program's,
// which are regular, of the user who runs it, and writable by that user;
// null when it may be one: "is a FIFO.", "belongs to another user.".
const char* WhyNotOurs(const struct stat& info) noexcept;

// The leftover that the last Make removed, once.
std::optional<std::string> TakeRemovedLeftover();

// One run at a time per test file, and only the user who could write the
// test file can block a run: the claim is an flock(2) on the test file
// itself, taken before the file gets its name, so that it never appears
// unlocked. A second run finds the file locked; a file of the user's that
// nobody holds locked is an earlier run's leftover (a kill, a power cut).
// The lock holds in every namespace of the machine, and the kernel drops it
// with the process.
//
// The claim opens the drive's folder once; the test file is made, opened
// and removed through that descriptor.
class TestFileClaim {
public:
    enum State {
        Held,        // the name is ours to make the test file at: free, or a leftover this claim has locked
        HeldHere,    // as Held, on a network filesystem whose locks may stay in this kernel (NFS, SMB,
                     // 9p, FUSE): a file of the user's found at the name may be another machine's run's
        Taken,       // another run holds the test file
        InTheWay,    // something that no run of ours made is at the name: Refusal() says what
        Unavailable, // the folder cannot be reached: making the test file will fail with its error
    };

    // name: the test file's name as the file services take it ("c:\KORVA.$$$").
    explicit TestFileClaim(std::string_view name);
    ~TestFileClaim();
    TestFileClaim(const TestFileClaim&) = delete;
    TestFileClaim& operator=(const TestFileClaim&) = delete;

    State Result() const { return state_; }
    // InTheWay: the path and why, "/dev/shm/KORVA.$$$ belongs to another user."
    const QString& Refusal() const { return refusal_; }
    // The disk space of a leftover at the name, which Make frees.
    std::int64_t LeftoverBytes() const { return leftoverBytes_; }

    // Held or HeldHere: makes the test file, mode 0600 and locked, at the
    // name (a leftover removed first), and pins it. 0, or the errno of the
    // failed call; Result() is Taken when another run made it first.
    int Make();

private:
    void Look();

    State state_ = Unavailable;
    int error_ = 0; // Unavailable: why
    QString refusal_;
    std::string path_; // resolved, as messages name it
    std::string name_; // in folder_
    FileDescriptor folder_;
    FileDescriptor leftover_;
    std::int64_t leftoverBytes_ = 0;
};

} // namespace platform

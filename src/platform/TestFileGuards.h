#pragma once

#include "FileServices.h"

#include <string>
#include <string_view>

namespace platform {

// The test file this process made last: a file error, a signal or exit()
// removes that file, and only that file, not one of the same name that
// somebody else put there since.
//
// Remembers the file open at fd as made under name (a test-file name as
// the file services take it).
void RememberCreatedFile(int fd, std::string_view name) noexcept;
void ForgetCreatedFile() noexcept;
// Removes the remembered file if its name still refers to it (same device
// and inode), and forgets it. Safe in a signal handler and at exit.
bool RemoveCreatedFile() noexcept;

// A claim that no other Corvane process can hold on the same test file at
// the same time; the kernel lets go of it when the process ends, and it
// leaves nothing on the disk.
class TestFileClaim {
public:
    enum State {
        Held,      // ours until destroyed
        Taken,     // another process holds it
        NotNeeded, // the folder is not there: the run will fail before it makes a file
    };

    explicit TestFileClaim(std::string_view name);
    State Result() const { return state_; }

private:
    State state_ = NotNeeded;
    FileDescriptor socket_;
};

} // namespace platform

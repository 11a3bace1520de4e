#pragma once

#include "platform/files/FileServices.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What a run finds at its test file's name before it makes the file.
struct FoundAtName {
    enum Kind {
        Nothing,  // the name is free
        Leftover, // this user's file that an earlier run left (a kill, a power cut): the create removes it
        InTheWay, // anything else: the run is refused, and the thing is kept as it is
    };
    Kind kind = Nothing;
    std::int64_t bytes = 0; // a leftover's disk space, which its removal frees
    QString reason;         // InTheWay: the path and why, "/dev/shm/KORVA.$$$ belongs to another user."
};

// path: a resolved test-file path.
FoundAtName LookAtTestFileName(const std::string& path);

// A test-file open for a pass. Created: made anew with O_EXCL, mode 0600
// and pinned (a leftover at the name removed first, once), or the run's own
// pinned file reopened and cut to zero. Opened: the run's own pinned file;
// with none pinned at path, a writable regular file of this user. Direct:
// O_DIRECT | O_SYNC, the file made and pinned first without them.
struct TestFileOpening {
    FileDescriptor fd;
    int error = 0;   // errno of a failed call
    QString refusal; // not ours at the name: the path and why; nothing was opened or changed
};
TestFileOpening OpenTestFileAt(const std::string& path, bool create, bool direct);

// The leftover that the last create removed, once.
std::optional<std::string> TakeRemovedLeftover();

} // namespace platform

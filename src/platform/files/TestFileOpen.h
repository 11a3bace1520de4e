#pragma once

#include "platform/files/FileServices.h"

#include <QString>

#include <string>

namespace platform {

// A test-file open for a pass. Created: the run's own pinned file reopened
// and cut to zero, or, with none pinned at path, the test file made there
// anew as a claim makes it (TestFileGuards.h): mode 0600, locked, pinned, a
// leftover at the name removed first. Opened: the run's own pinned file;
// with none pinned at path, a writable regular file of this user. Direct:
// O_DIRECT | O_SYNC. Every open goes through the folder held since the
// claim, and only while the name there still is the file expected.
struct TestFileOpening {
    FileDescriptor fd;
    int error = 0;   // errno of a failed call
    QString refusal; // not ours at the name: the path and why; nothing was opened or changed
};
// path: a resolved test-file path.
TestFileOpening OpenTestFileAt(const std::string& path, bool create, bool direct);

} // namespace platform

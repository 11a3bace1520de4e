#pragma once

#include "platform/files/FileServices.h"

#include <cstdint>
#include <functional>
#include <string>

#include <fcntl.h>

namespace bench {

// As the passes open the test file; non-cached adds kDirect.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
constexpr int kCreateFlags = kOpenFlags | O_CREAT | O_TRUNC;
constexpr int kDirect = O_DIRECT | O_SYNC;

// Seconds of the monotonic clock.
double Now();
// Seconds of processor time the whole process has used.
double ProcessorTime();

// What a failure must not leave behind on the disk: files, then folders
// (the last noted first).
void NoteCreatedFile(const std::string& path);
void NoteCreatedFolder(const std::string& path);
// What else a failure must undo (a mount), after the files, before the
// folders, the last noted first.
void NoteUndo(std::function<void()> undo);
void RemoveCreated();

// Reports the failed operation with errno, removes what was made, exits 1.
[[noreturn]] void Fail(const std::string& what);
// The same for a failure that errno does not describe.
[[noreturn]] void FailWith(const std::string& message);

platform::FileDescriptor Open(const std::string& path, int flags);
void Close(platform::FileDescriptor& fd, const std::string& path);

// The bare loops over DataBuffer, in 32 KB transfers as the passes make
// them, one pread(2) or pwrite(2) each. Each gives the seconds from its first transfer to the end of its
// last, the interval a pass times itself over; the open and the close lie
// outside, as they do in a pass.
double BareSequentialRead(const std::string& path, std::int32_t size, int flags);
double BareSequentialWrite(const std::string& path, std::int32_t size, int flags);
// At the random read pass's block numbers: the same generator, the same
// range (the last two blocks never drawn).
double BareRandomRead(const std::string& path, std::int32_t size, int flags);
// At the random write pass's block numbers (every block of the file drawn
// from), into the file its open cut to zero, as the non-cached pass writes;
// lengthFirst sets the file's length before the timing.
double BareRandomWrite(const std::string& path, std::int32_t size, int flags, bool lengthFirst);

} // namespace bench

#pragma once

#include "platform/process/Descriptor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform {

// Which file an open is for. The test file is ours: made with mode 0600
// and locked in the drive's held folder, reopened only while it is the file
// made, and anything else at its name refused (TestFileOpen.h). The user's own files (the CD-test file,
// the data file) are only read. A results file goes where the user chose
// it: it is made, or an existing one cut to zero.
enum class OpenKind { CreateTestFile, OpenTestFile, OpenUserFile, CreateUserFile };

// True when the name (through links) is a file whose length does not say
// what it holds: a FIFO, a socket, a device, a folder, a file of /proc or
// /sys. A user's file (data, CD test) must be none of these; the open of
// OpenUserFile refuses them ("File access denied"). False for a name that
// cannot be looked at: its open says why.
bool NotARegularFile(std::string_view name);

// Why a results file could not be made at name, judged before a long run:
// 0 when nothing is known against it, else the errno that making it would
// meet: ENAMETOOLONG, ENOENT or ENOTDIR (no such folder), EACCES or EROFS
// (a new file in a folder the user may not create files in), EISDIR.
int ReportNameProblem(std::string_view name);

// Cached path: ordinary buffered I/O through the page cache. Every failure
// raises EInOutError; a short count is returned for the caller to judge.
FileDescriptor CachedOpen(std::string_view name, OpenKind kind);
std::size_t CachedWrite(int fd, const void* buffer, std::size_t count);
// One call a transfer: at `offset`, the file's own position untouched.
std::size_t CachedReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset);
std::size_t CachedWriteAt(int fd, const void* buffer, std::size_t count, std::int64_t offset);
// The whole count, or EInOutError. A short write is tried once more for the
// rest, whose failure then names the cause (EFBIG, EDQUOT, ENOSPC); still
// short, it is "Disk full". The first from the file's position (a report, a
// device), the second at `offset`.
void WriteWhole(int fd, const void* buffer, std::size_t count);
void WriteWholeAt(int fd, const void* buffer, std::size_t count, std::int64_t offset);
// Length of an open file; its position stays where it was.
std::int64_t CachedLength(int fd);
void CachedClose(FileDescriptor& fd);

// Non-cached path: O_DIRECT | O_SYNC, so that reads bypass the page cache and
// a write returns once it is on the device. Failures raise EInOutError as on
// the cached path, but for the filesystems that cannot give the mode at all.
enum class DirectRefusal {
    None,
    NoDirectIo,       // the filesystem refused O_DIRECT at the open
    MemoryFilesystem, // tmpfs, ramfs: O_DIRECT taken, and served from memory
    DriverCache,      // a FUSE driver (fusefat) keeps the transfers in memory
};
// An open that the filesystem cannot give gives an invalid descriptor and
// says why in refusal (for DriverCache, `driver` gets the FUSE driver's
// mount type, "fuse.fusefat"); any other failure raises.
FileDescriptor DirectOpen(std::string_view name, OpenKind kind, DirectRefusal& refusal, std::string* driver = nullptr);
// Whether the reads of the open file may come from a FUSE driver's cache or
// its device's page cache rather than the disk (every FUSE driver: none is
// known to pass O_DIRECT through to a device), while writes reach the disk.
// Where they may, `driver` gets the driver's mount type ("fuse.bindfs").
bool ReadsFromDriverCache(int fd, std::string* driver = nullptr);
// The count read at offset: fewer than asked at the end of the file.
std::size_t DirectRead(int fd, void* buffer, std::size_t count, std::int64_t offset);
// As WriteWholeAt.
void DirectWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset);
void DirectClose(FileDescriptor& fd);

// Free bytes in a drive's folder; -1 when the query fails, INT64_MAX where
// its free space is not known. Asks that folder's filesystem only.
std::int64_t QueryFreeSpace(const std::string& folder);

// Writes out the dirty data of the filesystem that holds the folder of the
// file `name` (syncfs(2) on the folder's descriptor), so that what earlier
// passes left in the page cache is not still being written during the next
// ones. A failure is no error of the run: the passes that follow report
// their own.
void SettleFilesystemOf(std::string_view name);

} // namespace platform

#pragma once

#include "RunFields.h"

#include "platform/files/TestFileGuards.h"

#include <QString>

#include <cstdint>

namespace engine {

// The test-file operations, cached (through TestFile) or non-cached (through
// FileHandle) as run.Cached says. Every failure raises EInOutError, in both
// modes; a non-cached open that the filesystem cannot give (see
// RunFields::Withheld) leaves FileHandle invalid and raises nothing.
void CreateTestFile(RunFields& run);
void OpenTestFile(RunFields& run);
// Before a read pass: a non-cached one whose reads a FUSE driver would
// serve from memory gets Withheld = DriverCache.
void WithholdDriverCachedReads(RunFields& run);
// Records where the next transfer goes; the transfer is one pread(2) or
// pwrite(2) there, which moves the position on by what it moved.
void SeekTestFile(RunFields& run, std::int64_t offset);
void WriteTestFile(RunFields& run, std::int32_t count);
// The same from another buffer (aligned as DataBuffer is).
void WriteTestFileFrom(RunFields& run, const unsigned char* buffer, std::int32_t count);
void ReadTestFile(RunFields& run, std::int32_t count);
void CloseTestFile(RunFields& run);

std::int64_t QueryFileSize(CachedFile& file);
// Free bytes of drive 1 = a, 3 = c, ...; -1 when there is no such drive.
std::int64_t QueryFreeSpace(int driveNumber);
// Removes the test file that this run made at name, and only that file.
platform::Removal DeleteTestFile(const QString& name);

} // namespace engine

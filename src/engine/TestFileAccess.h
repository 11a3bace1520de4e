#pragma once

#include "RunFields.h"

#include "platform/files/TestFileGuards.h"

#include <QString>

#include <cstdint>
#include <string>

namespace engine {

// The test-file operations, cached (through TestFile) or non-cached (through
// FileHandle) as run.Cached says. Every failure raises EInOutError, in both
// modes; a non-cached open that the filesystem cannot give (see
// RunFields::Withheld) leaves FileHandle invalid and raises nothing.
void CreateTestFile(RunFields& run);
void OpenTestFile(RunFields& run);
// Before a read pass: a non-cached one whose reads a FUSE driver would
// serve from memory gets Withheld = DriverCache, and the run's result the
// driver's name (as a refused open gives it too).
void WithholdDriverCachedReads(RunFields& run);
// Records where the next transfer goes; the transfer is one pread(2) or
// pwrite(2) there, which moves the position on by what it moved.
void SeekTestFile(RunFields& run, std::int64_t offset);
void WriteTestFile(RunFields& run, std::int32_t count);
// The same from another buffer (aligned as DataBuffer is).
void WriteTestFileFrom(RunFields& run, const unsigned char* buffer, std::int32_t count);
void ReadTestFile(RunFields& run, std::int32_t count);
void CloseTestFile(RunFields& run);

// The folder a run's drive stands for: the settings' own, else for drive c
// the home folder's; empty where there is none.
std::string DriveFolderOf(const BenchmarkSettings& settings);
// The test file's name in that folder, its bytes kept (platform::TextOfName).
// Without a folder, the label's "x:\KORVA.$$$", which names no drive: the
// run then fails as on an invalid drive.
QString TestFileNameIn(const std::string& folder, const QString& label);

std::int64_t QueryFileSize(CachedFile& file);
// Free bytes in a drive's folder; -1 when it cannot be asked.
std::int64_t QueryFreeSpace(const std::string& folder);
// Removes the test file that this run made at name, and only that file.
platform::Removal DeleteTestFile(const QString& name);
// Cuts the test file that this run made to zero length, keeping its name.
void EmptyTestFile();

} // namespace engine

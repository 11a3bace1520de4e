#pragma once

#include "RunFields.h"

#include "platform/TestFileGuards.h"

#include <QString>

#include <cstdint>

namespace engine {

// The test-file operations, cached (through TestFile, failures raised) or
// non-cached (through FileHandle, failures only noted in DirectFailed) as
// run.Cached says.
void CreateTestFile(RunFields& run);
void OpenTestFile(RunFields& run);
void SeekTestFile(RunFields& run, std::int32_t offset);
void WriteTestFile(RunFields& run, std::int32_t count);
void ReadTestFile(RunFields& run, std::int32_t count);
void CloseTestFile(RunFields& run);

std::int32_t QueryFileSize(CachedFile& file);
// Free bytes of drive 1 = a, 3 = c, ...; -1 when there is no such drive.
std::int32_t QueryFreeSpace(int driveNumber);
// Removes the test file that this run made at name, and only that file.
platform::Removal DeleteTestFile(const QString& name);

} // namespace engine

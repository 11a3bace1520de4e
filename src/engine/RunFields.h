#pragma once

#include "BenchmarkSettings.h"
#include "CachedFile.h"
#include "RunView.h"

#include "platform/FileServices.h"

#include <QString>

#include <cstdint>
#include <string>

namespace engine {

// Name of the test file as the non-cached opens hand it to the system,
// made once per run.
inline std::string TestFilePath;

// The state of a run: fields of the results window, worked on by the passes.
struct RunFields {
    CachedFile TestFile;                 // cached passes
    platform::FileDescriptor FileHandle; // non-cached passes
    bool Cached = false;
    // A non-cached open or transfer of the current pass failed: its figure
    // would be a time measured over nothing.
    bool DirectFailed = false;
    // Microseconds: the start of a pass's timing, then its elapsed time.
    // During a wait, the millisecond tick count of its deadline.
    std::int64_t StartTicks = 0;
    QString TestFileName;
    std::int32_t TestFileSize = 0;
    QString PassResult;
    std::int32_t BytesLeft = 0;
    std::int32_t ChunkBytes = 0;
    bool Running = false;
    bool AbortRequested = false;
    BenchmarkSettings Settings; // taken when the run begins
    // Where the current pass shows its progress; none outside a run.
    RunView* View = nullptr;
    Cell CurrentCell = Cell::CachedSequentialWrite;
};

} // namespace engine

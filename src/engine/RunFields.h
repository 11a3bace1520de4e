#pragma once

#include "BenchmarkSettings.h"
#include "CachedFile.h"
#include "RunResult.h"
#include "RunView.h"

#include "platform/files/FileNames.h"
#include "platform/files/FileServices.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

// Abort's flag: set from the event loop (the button, a signal), read by the
// passes, also by the queued engine's threads, which stop queuing the
// moment it is set.
class AbortFlag {
public:
    AbortFlag() = default;
    AbortFlag(const AbortFlag& other) : set_(bool(other)) {}
    AbortFlag& operator=(const AbortFlag& other) { return *this = bool(other); }
    AbortFlag& operator=(bool set)
    {
        set_.store(set, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return set_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> set_{false};
};

// The state of a run, worked on by the passes; the results window and the
// command line each own one.
struct RunFields {
    CachedFile TestFile;                 // cached passes
    platform::FileDescriptor FileHandle; // non-cached passes
    // Where the next non-cached transfer goes: a seek only sets it.
    std::int64_t DirectPosition = 0;
    bool Cached = false;
    // Why the current non-cached pass can give no figure of the disk's (the
    // filesystem refused O_DIRECT, keeps its files in memory, or serves the
    // reads from its driver's cache); None when it can. Set by its open.
    NoFigure Withheld = NoFigure::None;
    // Microseconds of the monotonic clock at the start of the current pass's timing.
    std::int64_t StartTicks = 0;
    QString TestFileName;
    // The same name as the system takes it (the non-cached opens, the claim).
    std::string TestFilePath;
    std::int64_t TestFileSize = 0;
    // What the current pass did; the run sequence puts it into its cell.
    CellResult PassResult;
    std::int64_t BytesLeft = 0;
    std::int32_t ChunkBytes = 0;
    bool Running = false;
    AbortFlag AbortRequested;
    BenchmarkSettings Settings; // taken when the run begins
    // Where the current pass shows its progress; none outside a run.
    RunView* View = nullptr;
    Cell CurrentCell = Cell::CachedSequentialWrite;
    // The File fill is reading the data file: a file error now is that
    // file's, not the test file's.
    bool ReadingDataFile = false;
    // The last run's result, cell by cell; kept until the next run begins.
    RunResult Result;
    // Called once a run is over, however it ended: completed, refused or
    // ended by a file error. Must not throw.
    std::function<void()> WhenRunOver;

    // Names the test file for both paths at once; a name made by
    // platform::TextOfName keeps its bytes.
    void NameTestFile(const QString& name)
    {
        TestFileName = name;
        TestFilePath = platform::NameBytes(name);
    }
};

} // namespace engine

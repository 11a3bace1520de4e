#pragma once

#include "engine/Cells.h"
#include "engine/RunSequence.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace shell {

// The time a run has left, estimated as it goes: the pass under way by its
// share done over its time so far, each pass to come by the mean time of
// the passes that ended in its column (cached or not), and the settle
// waits by their length. Times are microseconds of the monotonic clock.
// Allocates nothing: it is told of a pass's progress from inside the pass.
class TimeLeft {
public:
    struct Estimate {
        int Pass = 0;   // the pass under way, or the next one, from 1
        int Passes = 0; // of the run
        // Microseconds left; of those that can be told where Bound.
        std::int64_t Left = 0;
        // Some pass to come has nothing to go by yet (none of its column
        // has got far enough): the run takes longer than Left.
        bool Bound = false;
    };

    // A new run; forgets the last one's.
    void Plan(const engine::RunPlan& plan);
    void PassBegins(engine::Cell cell, std::int64_t now);
    void PassProgress(int percent, std::int64_t now);
    void PassEnds(std::int64_t now);
    void WaitBegins(std::int64_t now);

    Estimate At(std::int64_t now) const;

    // "45 s", "3 min 05 s", "2 h 10 min", rounded up to whole seconds,
    // into `text`; gives its length.
    static int Format(std::int64_t micros, char* text, std::size_t size);

private:
    // The mean of the ended passes of the cell's column, or of the pass
    // under way in it where none has ended; -1 where there is neither.
    std::int64_t PassTime(engine::Cell cell) const;
    // The pass under way, in full, by its share done; -1 before any share.
    std::int64_t CurrentTotal() const;

    engine::RunPlan plan_;
    std::array<bool, engine::kCellCount> begun_{};
    std::array<std::int64_t, engine::kColumnCount> endedTime_{};
    std::array<int, engine::kColumnCount> ended_{};
    bool inPass_ = false;
    engine::Cell current_ = engine::Cell::CachedSequentialWrite;
    std::int64_t passStart_ = 0;
    int percent_ = 0;
    std::int64_t percentAt_ = 0;
    int waitsBegun_ = 0;
    std::int64_t waitEnd_ = -1; // of the wait under way; -1 outside one
};

} // namespace shell

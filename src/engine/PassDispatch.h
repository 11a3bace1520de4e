#pragma once

#include "RunFields.h"

#include "platform/process/MessagePump.h"

#include <cstdint>
#include <limits>

namespace engine {

inline constexpr std::int64_t kProgressAfter = 500000; // microseconds of a pass before its share shows
inline constexpr std::int64_t kProgressEvery = 250000; // at most four updates a second

// The message dispatch after each transfer: at most once a millisecond,
// but always after the last one, so that a click during the last
// transfers still counts. A long pass's progress rides on it.
class Dispatcher {
public:
    explicit Dispatcher(RunFields& run) : run_(run), app_(*platform::Application) {}

    void ShowProgressFrom(std::int64_t start)
    {
        nextProgress_ = run_.View ? start + kProgressAfter : std::numeric_limits<std::int64_t>::max();
    }

    // `now`: microseconds of the monotonic clock, read after the transfer.
    // True when messages were dispatched, which took time of its own.
    bool AfterTransfer(std::int64_t now)
    {
        if (run_.BytesLeft > 0)
            return WhenDue(now);
        app_.ProcessMessages();
        return true;
    }

    bool WhenDue(std::int64_t now)
    {
        if (!app_.DispatchDue(now))
            return false;
        ProgressWhenDue(now);
        app_.ProcessMessages();
        return true;
    }

    // The pass's share done, on its cell, when it is time to show it.
    void ProgressWhenDue(std::int64_t now)
    {
        if (now >= nextProgress_)
            ShowProgress(now);
    }

    // When the next progress is due, for a loop that sleeps meanwhile.
    std::int64_t NextProgress() const { return nextProgress_; }

private:
    void ShowProgress(std::int64_t now)
    {
        nextProgress_ = now + kProgressEvery;
        const std::int64_t moved = run_.TestFileSize - run_.BytesLeft;
        const int percent = int(moved * 100 / run_.TestFileSize);
        if (percent != shown_)
            run_.View->ShowProgress(run_.CurrentCell, percent);
        shown_ = percent;
    }

    RunFields& run_;
    platform::TMessagePump& app_;
    std::int64_t nextProgress_ = std::numeric_limits<std::int64_t>::max();
    int shown_ = -1;
};

} // namespace engine

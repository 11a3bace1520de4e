#include "platform/process/HelperThreads.h"

#include "platform/process/Signals.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

struct Census {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// Never destroyed: a helper may still count itself out while exit() runs
// the static destructors.
Census& TheCensus()
{
    static Census* const census = new Census;
    return *census;
}

void CountOut()
{
    Census& census = TheCensus();
    const std::lock_guard lock(census.mutex);
    --census.running;
    // Under the lock: the waiter cannot go on before the helper is done with it.
    census.ended.notify_all();
}

// Blocks the termination signals on this thread for its lifetime, so that a
// thread started meanwhile inherits the mask.
class TerminationSignalsBlocked {
public:
    TerminationSignalsBlocked()
    {
        const sigset_t blocked = TerminationSignalSet();
        if (const int error = ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_))
            throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    ~TerminationSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
    TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

} // namespace

void StartHelperThread(std::function<void()> work)
{
    Census& census = TheCensus();
    {
        const std::lock_guard lock(census.mutex);
        ++census.running;
    }
    try {
        const TerminationSignalsBlocked blocked;
        std::thread([work = std::move(work)]() mutable {
            // What the work holds goes before the helper counts itself out.
            std::move(work)();
            work = nullptr;
            CountOut();
        }).detach();
    } catch (...) {
        CountOut();
        throw;
    }
}

int RunningHelperThreads()
{
    Census& census = TheCensus();
    const std::lock_guard lock(census.mutex);
    return census.running;
}

int AfterHelperThreads(int status, std::chrono::milliseconds patience)
{
    Census& census = TheCensus();
    std::unique_lock lock(census.mutex);
    if (census.ended.wait_for(lock, patience, [&] { return census.running == 0; }))
        return status;
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace platform

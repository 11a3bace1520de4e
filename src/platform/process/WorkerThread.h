#pragma once

#include <cstddef>
#include <functional>

#include <pthread.h>

namespace platform {

// A thread of the process's own that no signal is delivered to: SIGINT,
// SIGTERM and SIGHUP stay with the thread that runs the event loop, where
// they press Abort. Joined by its destructor.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts `body` on a stack of `stackBytes`: 0, or the errno of the
    // refusal (EAGAIN: no more threads).
    int Start(std::function<void()> body, std::size_t stackBytes);
    void Join();

private:
    static void* Main(void* self);

    std::function<void()> body_;
    pthread_t thread_{};
    bool started_ = false;
};

} // namespace platform

#pragma once

#include <chrono>
#include <functional>

namespace platform {

// A thread of the program's own beside the GUI thread, detached. It starts
// with the termination signals blocked, so that they always reach the GUI
// thread's handler and end the event loop there. It is counted from its
// start until `work` has returned and everything `work` held is released.
void StartHelperThread(std::function<void()> work);

// The number of helper threads still at work.
int RunningHelperThreads();

// For the end of main(): waits up to `patience` for the helper threads to
// finish. One that is still running (inside a library call that no deadline
// of ours reaches) must not run on while the static destructors run, so the
// process then ends at once with `status`, its output streams flushed.
// Otherwise returns `status`.
int AfterHelperThreads(int status, std::chrono::milliseconds patience);

} // namespace platform

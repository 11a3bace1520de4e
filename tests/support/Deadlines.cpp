/*
 * Ends waits that would hang a test process, with two independent watches. ModalDeadline looks at
 * the modal windows from a timer in the event loop, so it works only while that loop turns.
 * WatchCaseDeadlines covers a blocked main thread: a gtest listener sets and clears a deadline in
 * a shared CaseWatch, and a detached thread sleeps on its condition variable until the deadline
 * changes or passes. Both end the process with _Exit, which runs no exit handlers that might hang
 * in turn.
 */
#include "Deadlines.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

std::string CurrentCase()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("the test program");
}

// What the main thread waits in, as the kernel names it.
std::string WaitOfMainThread()
{
    // The main thread's id equals the process id, so this finds it from the watch thread too.
    QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(::getpid()));
    const QByteArray where = wchan.open(QIODevice::ReadOnly) ? wchan.readAll().trimmed() : QByteArray();
    return where.isEmpty() || where == "0" ? std::string("running, in no call") : "waiting in " + where.toStdString();
}

// Shared with the watch thread; never freed, as the thread outlives main().
struct CaseWatch {
    std::mutex lock;
    std::condition_variable changed;
    // Empty between cases; the watch thread then sleeps without a limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string name;
};

class CaseListener : public ::testing::EmptyTestEventListener {
public:
    explicit CaseListener(CaseWatch& watch) : watch_(watch) {}
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        const std::lock_guard guard(watch_.lock);
        watch_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCaseDeadlineMs);
        watch_.name = std::string(test.test_suite_name()) + "." + test.name();
        watch_.changed.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const std::lock_guard guard(watch_.lock);
        watch_.deadline.reset();
        // Wakes the watch thread so that it drops the old deadline.
        watch_.changed.notify_all();
    }

private:
    CaseWatch& watch_;
};

[[noreturn]] void Watch(CaseWatch& watch)
{
    std::unique_lock guard(watch.lock);
    for (;;) {
        if (!watch.deadline) {
            watch.changed.wait(guard);
            continue;
        }
        const auto deadline = *watch.deadline;
        // A timeout alone is not enough: before the thread has the lock again, the case may have
        // ended or another begun, and then the deadline differs from the copy.
        if (watch.changed.wait_until(guard, deadline) == std::cv_status::timeout && watch.deadline == deadline) {
            std::fprintf(stderr, "%s did not end within %ld s (its main thread %s): the test process ends\n",
                         watch.name.c_str(), kCaseDeadlineMs / 1000, WaitOfMainThread().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
}

std::string Describe(const QWidget* window, const QMessageBox* box)
{
    std::string what = "the modal window " + std::string(window->metaObject()->className()) + " \"" +
                       window->windowTitle().toStdString() + "\"";
    if (box)
        what += " saying \"" + box->text().toStdString() + "\"";
    return what;
}

} // namespace

ModalDeadline::ModalDeadline()
{
    clock_.start();
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
}

void ModalDeadline::Look()
{
    const qint64 now = clock_.elapsed();
    // Windows that were closed, hidden or destroyed are forgotten, so one shown again, or a new
    // one at the same address, starts with its full time.
    for (auto it = seen_.begin(); it != seen_.end();)
        it = it->window && it->window->isVisible() && it->window->isModal() ? std::next(it) : seen_.erase(it);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !window->isModal())
            continue;
        auto it = seen_.find(window);
        if (it == seen_.end()) {
            // Time counts from the first look that finds the window, not from its showing.
            seen_.insert(window, {window, now, false});
            continue;
        }
        auto* box = qobject_cast<QMessageBox*>(window);
        const qint64 open = now - it->since;
        const qint64 deadline = box ? kBoxMs : kWindowMs;
        const std::string what = Describe(window, box);
        // For a message box this comes at 30 s, and the process ends at 40 s if it still stands;
        // for other windows at 150 s and 160 s. The flag keeps the failure from being added at
        // each look.
        if (!it->failed && open >= deadline) {
            it->failed = true;
            ADD_FAILURE() << what << " was still open after " << deadline / 1000 << " s: nobody closed it";
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        } else if (it->failed && open >= deadline + kGraceMs) {
            std::fprintf(stderr, "%s: %s would not close: the test process ends\n", CurrentCase().c_str(),
                         what.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
}

void WatchCaseDeadlines()
{
    auto* watch = new CaseWatch;
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseListener(*watch));
    // No signal of the tests' may land on this thread.
    sigset_t all, previous;
    // A new thread inherits its creator's signal mask, so the signals are blocked just before it
    // starts and this thread's mask is put back afterwards.
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread([watch] { Watch(*watch); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

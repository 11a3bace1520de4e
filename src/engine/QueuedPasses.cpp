#include "QueuedPasses.h"

#include "DrawnBlocks.h"
#include "IoCounts.h"
#include "PassDispatch.h"
#include "Passes.h"
#include "TestData.h"

#include "platform/files/Ring.h"
#include "platform/files/TransferBuffer.h"
#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"
#include "platform/process/MessagePump.h"
#include "platform/process/Ticks.h"
#include "platform/process/WorkerThread.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace engine {
namespace {

constexpr std::uint64_t kStreamSpacing = std::uint64_t(1) << 26; // steps between two threads' streams
constexpr std::size_t kStack = 256 * 1024;                       // a worker's stack: its loop is shallow
// Each transfer in flight has a block of its own up to this much a thread;
// past it (deep queues of large blocks) a thread's transfers share one.
constexpr std::int64_t kOwnBlocksUpTo = 32 << 20;

// Why a thread stopped before its share was done.
enum class Fault { None, Errno, ShortRead, NothingWritten };

// One buffer set per thread of a pass, for the program's life.
std::vector<platform::TransferBuffer>& Buffers()
{
    static std::vector<platform::TransferBuffer> buffers;
    return buffers;
}

// A transfer a ring thread has in flight.
struct Slot {
    std::int64_t submittedNs = 0;
    std::int64_t offset = 0;
    std::uint32_t bytes = 0;
    std::uint32_t done = 0; // of a write that the device took in parts
};

// What one thread of a pass moves and what it measured. Made before the
// pass, so that its loop allocates nothing.
struct ThreadWork {
    // The share: transfers [0, count), each at offset OffsetOf(i), of
    // BytesOf(i) bytes.
    std::int64_t begin = 0; // sequential: the share's first byte
    std::int64_t end = 0;   // one past its last
    std::int64_t count = 0;
    std::uint32_t stream = 0; // random: the state before its first draw
    unsigned char* buffer = nullptr;
    std::int64_t slotStride = 0; // bytes between two slots' blocks in it; 0: one block for all

    // Measured.
    LatencyHistogram latencies;
    ThroughputSeries series;
    std::atomic<std::int64_t> bytes{0}; // read by the event loop's progress
    std::int64_t transfers = 0;
    std::int64_t endNs = 0;
    int depthReached = 0;
    Fault fault = Fault::None;
    int error = 0;

    // The fallback's slots share these.
    std::atomic<std::int64_t> next{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> busiest{0};
    std::atomic<int> slotsLeft{0};
    std::mutex measures; // latencies, series, endNs, transfers

    // A ring thread's.
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeSlots;
    std::vector<platform::RingCompletion> completions;
};

// What the threads of a pass share.
struct Shared {
    const QueuedPass* pass = nullptr;
    std::int32_t block = 0;
    std::int64_t range = 0; // random: blocks drawn from
    int fd = -1;
    int depth = 1;
    const AbortFlag* abort = nullptr;
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false}; // a thread met a fault: the others stop queuing
    std::atomic<bool> exiting{false};
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::int64_t startNs = 0;
    QObject* waker = nullptr;

    bool Stopping() const
    {
        return *abort || failed.load(std::memory_order_relaxed) || exiting.load(std::memory_order_relaxed);
    }
};

// The pass whose threads are running, for exit() to stop and join them: a
// lost display ends the program from inside the event loop.
std::atomic<Shared*> running{nullptr};
std::vector<std::unique_ptr<platform::WorkerThread>>* runningThreads = nullptr;

void JoinAtExit()
{
    if (Shared* shared = running.load()) {
        shared->exiting = true;
        shared->go = true;
        shared->go.notify_all();
        for (auto& thread : *runningThreads)
            thread->Join();
    }
}

struct JumpStep {
    std::uint32_t multiplier, increment;
};

// The generator's step composed with itself 2^k times, k = 0..63.
const std::array<JumpStep, 64>& JumpSteps()
{
    static const std::array<JumpStep, 64> steps = [] {
        std::array<JumpStep, 64> table{};
        JumpStep step{134775813u, 1u};
        for (JumpStep& entry : table) {
            entry = step;
            step = {step.multiplier * step.multiplier, step.increment * (step.multiplier + 1u)};
        }
        return table;
    }();
    return steps;
}

std::int64_t OffsetOf(const Shared& shared, const ThreadWork& work, std::int64_t i, std::uint32_t& state)
{
    if (!shared.pass->Random)
        return work.begin + i * shared.block;
    const std::int64_t block = shared.range > 0 ? RandomBelowWide(state, std::uint32_t(shared.range)) : 0;
    if (shared.pass->NotesDrawnBlocks)
        Drawn().Set(block);
    return block * shared.block;
}

std::uint32_t BytesOf(const Shared& shared, const ThreadWork& work, std::int64_t i)
{
    // A random share ends at the same length as a sequential one would.
    const std::int64_t start = work.begin + i * shared.block;
    return std::uint32_t(std::min<std::int64_t>(shared.block, work.end - start));
}

void Fail(Shared& shared, ThreadWork& work, Fault fault, int error = 0)
{
    if (work.fault == Fault::None) {
        work.fault = fault;
        work.error = error;
    }
    shared.failed = true;
}

// Wakes the event loop, which sleeps until every thread is done.
void Finish(Shared& shared)
{
    shared.finished.fetch_add(1);
    QMetaObject::invokeMethod(
        shared.waker, [] {}, Qt::QueuedConnection);
}

void WaitForTheStart(Shared& shared)
{
    shared.ready.fetch_add(1);
    shared.ready.notify_all();
    shared.go.wait(false);
}

// A ring's enter that took nothing for a while: a signal, or the kernel
// short of room for completions until some are reaped.
bool EnterAgain(int entered)
{
    return entered == -EINTR || entered == -EAGAIN || entered == -EBUSY;
}

// io_uring: the queue kept full, completions reaped in batches, and the
// ring's enters the only system calls of the loop.
void RingThread(Shared& shared, ThreadWork& work)
{
    platform::Ring ring;
    if (const int error = ring.Open(unsigned(shared.depth))) {
        Fail(shared, work, Fault::Errno, error);
        WaitForTheStart(shared);
        Finish(shared);
        return;
    }
    ring.RegisterFile(shared.fd);
    ring.RegisterBuffer(work.buffer, std::size_t(shared.block + work.slotStride * (shared.depth - 1)));
    const bool write = shared.pass->Write;
    WaitForTheStart(shared);

    std::uint32_t state = work.stream;
    std::int64_t next = 0;
    int inFlight = 0;
    const auto queue = [&](std::uint32_t slot) {
        Slot& s = work.slots[slot];
        const std::uint32_t left = s.bytes - s.done;
        unsigned char* const block = work.buffer + work.slotStride * slot;
        const bool queued = write ? ring.QueueWrite(shared.fd, block + s.done, left, s.offset + s.done, slot)
                                  : ring.QueueRead(shared.fd, block, left, s.offset, slot);
        return queued;
    };
    for (;;) {
        // Each transfer goes to the kernel as soon as it is queued, the last
        // with the wait below: a batch handed over in one enter is held in
        // the block layer's plug until its last is in and reaches the device
        // in bursts (0.8 of fio's IOPS at depth 32 on a virtio disk).
        bool held = false;
        while (!shared.Stopping() && next < work.count && !work.freeSlots.empty()) {
            if (held) {
                const int submitted = ring.Submit();
                if (submitted < 0 && !EnterAgain(submitted)) {
                    Fail(shared, work, Fault::Errno, -submitted);
                    break;
                }
            }
            const std::uint32_t slot = work.freeSlots.back();
            Slot& s = work.slots[slot];
            s.offset = OffsetOf(shared, work, next, state);
            s.bytes = BytesOf(shared, work, next);
            s.done = 0;
            if (!queue(slot))
                break;
            s.submittedNs = platform::MonotonicNanoseconds();
            Counted.Started(1);
            work.freeSlots.pop_back();
            held = true;
            ++next;
            ++inFlight;
        }
        work.depthReached = std::max(work.depthReached, inFlight);
        if (inFlight == 0)
            break;
        const int entered = ring.SubmitAndWait(1);
        if (EnterAgain(entered))
            continue;
        if (entered < 0) {
            // The kernel took nothing more; what it took it completes
            // before the ring's descriptor is gone.
            Fail(shared, work, Fault::Errno, -entered);
            break;
        }
        const std::int64_t now = platform::MonotonicNanoseconds();
        const unsigned reaped = ring.Reap(work.completions.data(), unsigned(work.completions.size()));
        for (unsigned c = 0; c < reaped; ++c) {
            const auto slot = std::uint32_t(work.completions[c].Tag);
            const std::int32_t result = work.completions[c].Result;
            Slot& s = work.slots[slot];
            if (result == -EINTR || result == -EAGAIN) {
                if (queue(slot))
                    continue;
                Fail(shared, work, Fault::Errno, -result);
            } else if (result < 0) {
                Fail(shared, work, Fault::Errno, -result);
            } else if (std::uint32_t(result) < s.bytes - s.done) {
                // A short write goes on with the rest; a write of nothing,
                // or a read that ends early, is the file's error.
                if (write && result > 0) {
                    s.done += std::uint32_t(result);
                    if (queue(slot))
                        continue;
                }
                Fail(shared, work, write ? Fault::NothingWritten : Fault::ShortRead);
            } else {
                work.latencies.Add(std::uint64_t(now - s.submittedNs));
                work.series.Add((now - shared.startNs) / 1000, s.bytes);
                work.bytes.store(work.bytes.load(std::memory_order_relaxed) + s.bytes, std::memory_order_relaxed);
                ++work.transfers;
                work.endNs = now;
            }
            work.freeSlots.push_back(slot);
            --inFlight;
        }
    }
    Finish(shared);
}

// The fallback: a thread blocked in pread/pwrite for each slot of the
// depth, all of a thread's slots taking the next transfer of its share.
void SlotThread(Shared& shared, ThreadWork& work)
{
    WaitForTheStart(shared);
    const bool write = shared.pass->Write;
    for (;;) {
        if (shared.Stopping())
            break;
        const std::int64_t i = work.next.fetch_add(1);
        if (i >= work.count)
            break;
        // The i-th draw of the thread's stream, as its ring thread draws it.
        std::uint32_t state = shared.pass->Random ? RandomStateAfter(work.stream, std::uint64_t(i)) : 0;
        const std::int64_t offset = OffsetOf(shared, work, i, state);
        const std::uint32_t bytes = BytesOf(shared, work, i);
        Counted.Started(1);
        const int inFlight = work.inFlight.fetch_add(1) + 1;
        for (int busiest = work.busiest; inFlight > busiest && !work.busiest.compare_exchange_weak(busiest, inFlight);)
            ;
        const std::int64_t start = platform::MonotonicNanoseconds();
        std::uint32_t done = 0;
        Fault fault = Fault::None;
        int error = 0;
        while (done < bytes) {
            const ssize_t n = write ? ::pwrite(shared.fd, work.buffer + done, bytes - done, offset + done)
                                    : ::pread(shared.fd, work.buffer, bytes - done, offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fault = Fault::Errno;
                error = errno;
            } else if (n == 0 || (!write && std::uint32_t(n) < bytes - done)) {
                fault = write ? Fault::NothingWritten : Fault::ShortRead;
            } else {
                done += std::uint32_t(n);
                continue;
            }
            break;
        }
        const std::int64_t end = platform::MonotonicNanoseconds();
        work.inFlight.fetch_sub(1);
        const std::lock_guard<std::mutex> lock(work.measures);
        if (fault != Fault::None) {
            Fail(shared, work, fault, error);
            break;
        }
        work.latencies.Add(std::uint64_t(end - start));
        work.series.Add((end - shared.startNs) / 1000, bytes);
        work.bytes.store(work.bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
        ++work.transfers;
        work.endNs = std::max(work.endNs, end);
    }
    if (work.slotsLeft.fetch_sub(1) == 1) {
        work.depthReached = work.busiest;
        Finish(shared);
    }
}

// Lays DataBuffer end to end over the first `bytes` of a buffer.
void FillFromDataBuffer(unsigned char* buffer, std::int32_t bytes)
{
    for (std::int32_t at = 0; at < bytes; at += BlockSize)
        std::memcpy(buffer + at, DataBuffer, std::size_t(std::min(BlockSize, bytes - at)));
}

[[noreturn]] void Raise(const ThreadWork& work, bool write)
{
    switch (work.fault) {
    case Fault::ShortRead:
        throw platform::EInOutError(platform::IoCode::ReadBeyondEof);
    case Fault::NothingWritten:
        throw platform::EInOutError(platform::IoCode::DiskFull);
    case Fault::Errno:
    case Fault::None:
        break;
    }
    platform::RaiseError(work.error, write ? platform::IoOp::Write : platform::IoOp::Read);
}

} // namespace

IoEngine QueuedEngine()
{
    if (qgetenv("CORVANE_ENGINE") == "worker_threads")
        return IoEngine::WorkerThreads;
    return platform::Ring::Refusal() == 0 ? IoEngine::IoUring : IoEngine::WorkerThreads;
}

std::uint32_t RandomStateAfter(std::uint32_t state, std::uint64_t steps)
{
    const auto& jumps = JumpSteps();
    for (std::size_t k = 0; steps; ++k, steps >>= 1)
        if (steps & 1)
            state = state * jumps[k].multiplier + jumps[k].increment;
    return state;
}

const unsigned char* QueuedWriteBuffer()
{
    return Buffers().empty() ? DataBuffer : Buffers().front().Bytes();
}

void RunQueuedPass(RunFields& run, const QueuedPass& pass, const PassShape& shape, int fd)
{
    CellResult& outcome = run.PassResult;
    const IoEngine engine = QueuedEngine();
    const int threads = shape.Threads;
    const std::int32_t block = shape.BlockBytes;

    Shared shared;
    shared.pass = &pass;
    shared.block = block;
    shared.range = run.TestFileSize / block;
    shared.fd = fd;
    shared.depth = shape.QueueDepth;
    shared.abort = &run.AbortRequested;

    // The file in whole blocks, shared out: thread t moves a run of them
    // (sequential), or as many bytes at random blocks.
    std::vector<platform::TransferBuffer>& buffers = Buffers();
    if (buffers.size() < std::size_t(threads))
        buffers.resize(std::size_t(threads));
    std::vector<std::unique_ptr<ThreadWork>> work;
    const std::int64_t blocks = (run.TestFileSize + block - 1) / block;
    std::int64_t firstBlock = 0;
    for (int t = 0; t < threads; ++t) {
        auto w = std::make_unique<ThreadWork>();
        w->count = blocks / threads + (t < blocks % threads ? 1 : 0);
        w->begin = std::min(firstBlock * block, run.TestFileSize);
        w->end = std::min((firstBlock + w->count) * block, run.TestFileSize);
        firstBlock += w->count;
        w->stream = RandomStateAfter(RandomState, std::uint64_t(t) * kStreamSpacing);
        // The fallback's slots share their thread's block: each is a thread
        // of its own, and what it reads is never looked at.
        const bool ownBlocks = engine == IoEngine::IoUring && std::int64_t(block) * shape.QueueDepth <= kOwnBlocksUpTo;
        w->slotStride = ownBlocks ? block : 0;
        const std::int64_t bytes = block + w->slotStride * (shape.QueueDepth - 1);
        buffers[std::size_t(t)].AtLeast(std::size_t(bytes));
        w->buffer = buffers[std::size_t(t)].Bytes();
        // Every block begins as DataBuffer does, as every classic write does.
        if (pass.Write) {
            const std::int64_t step = w->slotStride > 0 ? w->slotStride : bytes;
            for (std::int64_t at = 0; at < bytes; at += step)
                FillFromDataBuffer(w->buffer + at, block);
        }
        if (engine == IoEngine::IoUring) {
            w->slots.assign(std::size_t(shape.QueueDepth), Slot{});
            for (int s = shape.QueueDepth - 1; s >= 0; --s)
                w->freeSlots.push_back(std::uint32_t(s));
            w->completions.resize(std::size_t(shape.QueueDepth) * 2);
        }
        work.push_back(std::move(w));
    }

    QObject waker;
    shared.waker = &waker;
    std::vector<std::unique_ptr<platform::WorkerThread>> started;
    static const bool joinsAtExit = std::atexit(JoinAtExit) == 0;
    (void)joinsAtExit;
    running = &shared;
    runningThreads = &started;
    // However the pass ends, its threads are joined before its state goes;
    // an error on the way stops them first.
    struct JoinAll {
        Shared& shared;
        std::vector<std::unique_ptr<platform::WorkerThread>>& threads;
        void Now()
        {
            shared.go = true;
            shared.go.notify_all();
            for (auto& thread : threads)
                thread->Join();
            running = nullptr;
            runningThreads = nullptr;
        }
        ~JoinAll()
        {
            shared.exiting = true;
            Now();
        }
    } joinAll{shared, started};

    const int perThread = engine == IoEngine::IoUring ? 1 : shape.QueueDepth;
    for (int t = 0; t < threads; ++t) {
        ThreadWork& w = *work[std::size_t(t)];
        w.slotsLeft = perThread;
        for (int s = 0; s < perThread; ++s) {
            auto thread = std::make_unique<platform::WorkerThread>();
            const int error = engine == IoEngine::IoUring
                                  ? thread->Start([&shared, &w] { RingThread(shared, w); }, kStack)
                                  : thread->Start([&shared, &w] { SlotThread(shared, w); }, kStack);
            if (error)
                platform::RaiseError(error);
            started.push_back(std::move(thread));
        }
    }
    const int startedThreads = threads * perThread;
    for (int ready; (ready = shared.ready.load()) < startedThreads;)
        shared.ready.wait(ready);

    // What the window still has to paint must not land in the timing.
    if (run.View)
        run.View->Settle();
    Dispatcher dispatcher(run);
    platform::TMessagePump& app = *platform::Application;
    const std::int64_t processorStart = platform::ProcessorMicroseconds();
    shared.startNs = platform::MonotonicNanoseconds();
    run.StartTicks = shared.startNs / 1000;
    shared.go = true;
    shared.go.notify_all();
    dispatcher.ShowProgressFrom(run.StartTicks);
    // The event loop sleeps until a thread's end wakes it, or input, or the
    // next progress is due.
    while (shared.finished.load() < threads) {
        const std::int64_t now = platform::MonotonicMicroseconds();
        const std::int64_t untilProgress = dispatcher.NextProgress() - now;
        app.WaitForMessages(std::int32_t(std::clamp<std::int64_t>(untilProgress / 1000 + 1, 1, 100)));
        std::int64_t moved = 0;
        for (const auto& w : work)
            moved += w->bytes.load(std::memory_order_relaxed);
        run.BytesLeft = run.TestFileSize - moved;
        dispatcher.ProgressWhenDue(platform::MonotonicMicroseconds());
    }
    outcome.ProcessorUs = platform::ProcessorMicroseconds() - processorStart;
    // A click during the last transfers still counts.
    app.ProcessMessages();
    joinAll.Now();

    std::int64_t endNs = shared.startNs;
    for (const auto& w : work) {
        if (w->fault != Fault::None)
            Raise(*w, pass.Write);
        outcome.Latencies.AddHistogram(w->latencies);
        outcome.Series.AddSeries(w->series);
        outcome.Bytes += w->bytes;
        outcome.Transfers += w->transfers;
        outcome.DepthReached = std::max(outcome.DepthReached, w->depthReached);
        endNs = std::max(endNs, w->endNs);
    }
    outcome.Latency = outcome.Latencies.Summary();
    if (pass.Random)
        RandomState = RandomStateAfter(RandomState, std::uint64_t(work.front()->count));
    run.BytesLeft = run.TestFileSize - outcome.Bytes;
    if (run.AbortRequested) {
        outcome.Reason = NoFigure::Aborted;
        return;
    }
    outcome.ElapsedUs = (endNs - shared.startNs) / 1000;
    outcome.Reason = TimedReason(outcome.ElapsedUs);
}

} // namespace engine

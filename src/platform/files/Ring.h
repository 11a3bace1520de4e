#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct io_uring;

namespace platform {

// A completed transfer: the tag it was queued with, and the bytes it moved
// or -errno.
struct RingCompletion {
    std::uint64_t Tag;
    std::int32_t Result;
};

// An io_uring of the kernel (liburing), for one thread. Queuing and reaping
// touch only the memory the kernel shares with the process; Submit and
// SubmitAndWait are the system calls. The ring's descriptor is closed by the destructor,
// once the kernel has completed whatever was in flight.
class Ring {
public:
    Ring();
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // 0, or the errno that refused it: ENOSYS (no io_uring in this kernel),
    // EPERM (kernel.io_uring_disabled, a seccomp filter), ENOMEM.
    int Open(unsigned depth);
    // The file and the buffer the transfers use, registered once so that no
    // transfer looks them up again. A refusal (RLIMIT_MEMLOCK for a buffer)
    // leaves the ring working without it.
    void RegisterFile(int fd);
    void RegisterBuffer(void* buffer, std::size_t bytes);

    // Queues one transfer of the registered file (or of fd where none is),
    // from or into the buffer; false when the submission queue is full.
    bool QueueRead(int fd, void* buffer, std::uint32_t bytes, std::int64_t offset, std::uint64_t tag);
    bool QueueWrite(int fd, const void* buffer, std::uint32_t bytes, std::int64_t offset, std::uint64_t tag);
    // Hands what is queued to the kernel: 0, or -errno (EINTR, EBUSY).
    int Submit();
    // Hands what is queued to the kernel and waits for at least `wait`
    // completions: 0, or -errno (EINTR, EBUSY).
    int SubmitAndWait(unsigned wait);
    // The completions that are ready, at most `most`, taken off the ring.
    unsigned Reap(RingCompletion* out, unsigned most);

    // Whether this process may use io_uring at all: 0, or the errno of the
    // refusal, found once.
    static int Refusal();

private:
    bool Queue(bool write, int fd, const void* buffer, std::uint32_t bytes, std::int64_t offset, std::uint64_t tag);

    std::unique_ptr<io_uring> ring_;
    bool open_ = false;
    bool fileRegistered_ = false;
    const char* buffer_ = nullptr; // the registered one
    std::size_t bufferBytes_ = 0;
};

} // namespace platform

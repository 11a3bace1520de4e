/*
 * Wraps a liburing queue for reads and writes, using a registered file and buffer where the kernel
 * accepted them. Open must succeed before anything is registered, queued or reaped. Transfers are
 * then queued, submitted, and matched to their completions by tag, as they may finish in another
 * order.
 */
#include "platform/files/Ring.h"

#include <liburing.h>

#include <cerrno>
#include <sys/uio.h>

namespace platform {

Ring::Ring() : ring_(std::make_unique<io_uring>()) {}

Ring::~Ring()
{
    // Only a ring that was set up may be torn down.
    if (open_)
        io_uring_queue_exit(ring_.get());
}

int Ring::Open(unsigned depth)
{
    // A completion queue twice as deep, as the kernel makes it: no
    // completion is ever dropped with `depth` transfers in flight.
    const int result = io_uring_queue_init(depth, ring_.get(), 0);
    open_ = result == 0;
    // liburing returns -errno, so the sign is turned for the caller.
    return -result;
}

void Ring::RegisterFile(int fd)
{
    fileRegistered_ = io_uring_register_files(ring_.get(), &fd, 1) == 0;
}

void Ring::RegisterBuffer(void* buffer, std::size_t bytes)
{
    const iovec vector{buffer, bytes};
    if (io_uring_register_buffers(ring_.get(), &vector, 1) == 0) {
        // Set only on success, so after a refusal Queue falls back to ordinary transfers.
        buffer_ = static_cast<const char*>(buffer);
        bufferBytes_ = bytes;
    }
}

bool Ring::Queue(bool write, int fd, const void* buffer, std::uint32_t bytes, std::int64_t offset, std::uint64_t tag)
{
    io_uring_sqe* sqe = io_uring_get_sqe(ring_.get());
    if (!sqe)
        return false;
    const auto* start = static_cast<const char*>(buffer);
    // The whole transfer must lie in the registered buffer. With 65536 bytes registered, 4096 at
    // 61440 end exactly at 65536 and qualify; at 61952 they do not.
    const bool fixed = buffer_ && start >= buffer_ && start + bytes <= buffer_ + bufferBytes_;
    // With a registered file this is an index into the registered table, not a descriptor, and the
    // flag set below says so. That flag must follow the prep call, which resets the flags.
    const int target = fileRegistered_ ? 0 : fd;
    auto* data = const_cast<char*>(start);
    if (fixed && write)
        io_uring_prep_write_fixed(sqe, target, data, bytes, std::uint64_t(offset), 0);
    else if (fixed)
        io_uring_prep_read_fixed(sqe, target, data, bytes, std::uint64_t(offset), 0);
    else if (write)
        io_uring_prep_write(sqe, target, data, bytes, std::uint64_t(offset));
    else
        io_uring_prep_read(sqe, target, data, bytes, std::uint64_t(offset));
    if (fileRegistered_)
        sqe->flags |= IOSQE_FIXED_FILE;
    io_uring_sqe_set_data64(sqe, tag);
    return true;
}

bool Ring::QueueRead(int fd, void* buffer, std::uint32_t bytes, std::int64_t offset, std::uint64_t tag)
{
    return Queue(false, fd, buffer, bytes, offset, tag);
}

bool Ring::QueueWrite(int fd, const void* buffer, std::uint32_t bytes, std::int64_t offset, std::uint64_t tag)
{
    return Queue(true, fd, buffer, bytes, offset, tag);
}

int Ring::Submit()
{
    const int result = io_uring_submit(ring_.get());
    // The count of entries submitted is dropped.
    return result < 0 ? result : 0;
}

int Ring::SubmitAndWait(unsigned wait)
{
    const int result = io_uring_submit_and_wait(ring_.get(), wait);
    return result < 0 ? result : 0;
}

unsigned Ring::Reap(RingCompletion* out, unsigned most)
{
    unsigned head;
    unsigned count = 0;
    io_uring_cqe* cqe;
    io_uring_for_each_cqe(ring_.get(), head, cqe)
    {
        if (count == most)
            break;
        out[count++] = {io_uring_cqe_get_data64(cqe), cqe->res};
    }
    // Frees the slots only after they were copied out; completions beyond `most` stay for the next
    // call.
    io_uring_cq_advance(ring_.get(), count);
    return count;
}

int Ring::Refusal()
{
    static const int refusal = [] {
        Ring probe;
        return probe.Open(1);
    }();
    return refusal;
}

} // namespace platform

/*
 * Counts the heap allocations of the whole process by replacing the allocation functions
 * themselves. With CORVANE_BENCH_COUNT_ALLOCATIONS defined, malloc, calloc, realloc and the
 * operator new forms pass through one counting step and then go on to glibc. The counters move
 * only between StartCounting and StopCounting; both are shared atomics, so allocations of other
 * threads in that interval are included. Without the macro nothing is replaced and both counts
 * stay zero.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> newCount{0};
std::atomic<long> mallocCount{0};

} // namespace

namespace bench {

#ifdef CORVANE_BENCH_COUNT_ALLOCATIONS
bool CountingAvailable()
{
    return true;
}
#else
bool CountingAvailable()
{
    return false;
}
#endif

void StartCounting()
{
    // The counters are cleared before the flag goes up; the other way round, an allocation by
    // another thread in between would be counted and then wiped. Since each call starts from zero,
    // counted intervals cannot nest.
    newCount = 0;
    mallocCount = 0;
    counting = true;
}

AllocationCounts StopCounting()
{
    counting = false;
    return {newCount.load(), mallocCount.load()};
}

} // namespace bench

#ifdef CORVANE_BENCH_COUNT_ALLOCATIONS

namespace {

// Runs inside malloc itself, so it must not allocate, or it would call itself without end. Relaxed
// order is enough, as the counters publish no other data.
void Count(std::atomic<long>& counter) noexcept
{
    if (counting.load(std::memory_order_relaxed))
        counter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// glibc lets a program replace malloc; these forward to its own allocator,
// so that memalign and friends, left alone, still pair with our free.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) noexcept
{
    Count(mallocCount);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    Count(mallocCount);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept
{
    // One call counts once, whether the block grows in place or moves.
    Count(mallocCount);
    return __libc_realloc(block, size);
}

void free(void* block) noexcept
{
    __libc_free(block);
}
}

namespace {

void* Allocate(std::size_t size) noexcept
{
    Count(newCount);
    // operator new may not return null for a size of zero, while malloc(0) may, so one byte is
    // asked for. The call lands in the malloc above, so one operator new raises both counters.
    return std::malloc(size ? size : 1);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    Count(newCount);
    // posix_memalign does not pass through the malloc above, so its allocation is added by hand to
    // keep the malloc count including the operator new count.
    Count(mallocCount);
    std::size_t align = static_cast<std::size_t>(alignment);
    // posix_memalign takes no alignment smaller than a pointer: with 8-byte pointers, a request
    // for 4 becomes 8.
    if (align < sizeof(void*))
        align = sizeof(void*);
    void* block = nullptr;
    return posix_memalign(&block, align, size ? size : 1) == 0 ? block : nullptr;
}

void* OrThrow(void* block)
{
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

void* operator new(std::size_t size)
{
    return OrThrow(Allocate(size));
}
void* operator new[](std::size_t size)
{
    return OrThrow(Allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return OrThrow(AllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return OrThrow(AllocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}

// This and each form below end in free, which takes blocks from malloc and posix_memalign alike,
// so size and alignment can be ignored.
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

#endif

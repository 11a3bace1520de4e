/*
 * Keeps one aligned block that grows on demand and never shrinks; a request that fits returns
 * before anything is touched.
 */
#include "platform/files/TransferBuffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace platform {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

void TransferBuffer::Free::operator()(unsigned char* bytes) const
{
    std::free(bytes);
}

void TransferBuffer::AtLeast(std::size_t wanted)
{
    if (size_ >= wanted)
        return;
    const bool huge = wanted >= kHugePage;
    const std::size_t alignment = huge ? kHugePage : kPage;
    // aligned_alloc wants a multiple of the alignment: 5000 bytes become 8192, 3 MiB become 4 MiB.
    const std::size_t size = RoundUp(wanted, alignment);
    // The old block goes first, so the two never coexist; with size_ at 0, a call after a failed
    // allocation tries again.
    bytes_.reset();
    size_ = 0;
    bytes_.reset(static_cast<unsigned char*>(std::aligned_alloc(alignment, size)));
    if (!bytes_)
        throw std::bad_alloc();
    size_ = size;
    // Only advice: without transparent huge pages it is small pages as before.
    if (huge)
        ::madvise(bytes_.get(), size, MADV_HUGEPAGE);
}

} // namespace platform

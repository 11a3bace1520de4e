#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// Memory for direct transfers, kept from one pass to the next: page
// aligned, and where it spans whole huge pages, asked to be backed by them.
// A 1 MiB transfer over 4 KiB pages is 256 pieces of memory, more than a
// virtio disk takes in one request, and the block layer splits it; over huge
// pages it reaches the device whole (1.5-2x the sequential read figure).
class TransferBuffer {
public:
    unsigned char* Bytes() const { return bytes_.get(); }

    // Makes it hold at least `wanted` bytes; what it held is gone if it
    // grows. Throws std::bad_alloc.
    void AtLeast(std::size_t wanted);

private:
    struct Free {
        void operator()(unsigned char* bytes) const;
    };
    std::unique_ptr<unsigned char, Free> bytes_;
    std::size_t size_ = 0;
};

} // namespace platform

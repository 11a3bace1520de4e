#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine {

// The blocks a random write into a new file drew, one bit each: sized for
// the pass's block count before its loop (64gb in 4k blocks takes 2 MiB),
// so that setting a bit in the loop allocates nothing. Bits may be set from
// several threads at once.
class DrawnBlocks {
public:
    void Reset(std::int64_t blocks)
    {
        words_.assign(std::size_t((blocks + 63) / 64), 0);
        blocks_ = blocks;
    }
    void Set(std::int64_t block)
    {
        std::atomic_ref<std::uint64_t>(words_[std::size_t(block >> 6)])
            .fetch_or(std::uint64_t(1) << (block & 63), std::memory_order_relaxed);
    }
    bool Test(std::int64_t block) const { return words_[std::size_t(block >> 6)] >> (block & 63) & 1; }
    std::int64_t Blocks() const { return blocks_; }

private:
    std::vector<std::uint64_t> words_;
    std::int64_t blocks_ = 0;
};

// The one set of the program, kept between passes.
DrawnBlocks& Drawn();

} // namespace engine

#pragma once

#include "BenchmarkSettings.h"

#include <cstdint>

namespace engine {

inline constexpr std::int32_t BlockSize = 32768;

// Every transfer of every pass moves bytes from or into the start of this
// one buffer. Aligned for O_DIRECT; all zero at program start.
alignas(4096) inline unsigned char DataBuffer[BlockSize] = {};

// The program's one pseudo-random generator: never seeded, never reset.
inline std::uint32_t RandomState = 0;

// One step of the generator from `state`.
constexpr std::uint32_t NextRandomState(std::uint32_t state)
{
    return state * 134775813u + 1u;
}

// 0 .. n-1 (0 when n is 0); always advances RandomState by one step.
inline std::uint16_t RandomBelow(std::uint16_t n)
{
    RandomState = NextRandomState(RandomState);
    return std::uint16_t((std::uint64_t(RandomState) * n) >> 32);
}

// The wider draw, for ranges past 16 bits (a random pass over more than
// 65535 blocks: a file of 2gb and more, or small blocks): one step of the
// same generator, and the same rule with n taken whole, the integer part of
// (new state x n) / 2^32. For n below 65536 it gives RandomBelow's number.
// Each of the n values comes from floor(2^32 / n) or one more of the 2^32
// states: at the most blocks a pass can have (64gb in 4k blocks, 2^24) the
// spread between blocks is 1/256, and every block is reachable.
inline std::uint32_t RandomBelowWide(std::uint32_t& state, std::uint32_t n)
{
    state = NextRandomState(state);
    return std::uint32_t((std::uint64_t(state) * n) >> 32);
}

// A random pass's block: RandomBelow, exactly as it always was, wherever the
// range fits its 16 bits; the wider draw beyond.
inline std::int64_t DrawBlock(std::int64_t range)
{
    if (range <= 0xffff)
        return RandomBelow(std::uint16_t(range));
    return RandomBelowWide(RandomState, std::uint32_t(range));
}

// Fills all of DataBuffer with the data the settings choose. File data
// is read through the cached path and fails with EInOutError as it does.
void FillDataBuffer(const BenchmarkSettings& settings);

} // namespace engine

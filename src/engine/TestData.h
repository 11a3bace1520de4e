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

// 0 .. n-1 (0 when n is 0); always advances RandomState by one step.
inline std::uint16_t RandomBelow(std::uint16_t n)
{
    RandomState = RandomState * 134775813u + 1u;
    return std::uint16_t((std::uint64_t(RandomState) * n) >> 32);
}

// Fills all of DataBuffer with the data the settings choose. File data
// is read through the cached path and fails with EInOutError as it does.
void FillDataBuffer(const BenchmarkSettings& settings);

} // namespace engine

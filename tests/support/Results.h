#pragma once

#include "engine/RunResult.h"

#include <cstdint>

// Results as a pass leaves them, for the renderers' tests.

// A second's pass over `kbPerSec` kilobytes: its cell reads "N kb/sec".
inline engine::CellResult Figure(std::int64_t kbPerSec)
{
    return {engine::NoFigure::None, kbPerSec * 1024, kbPerSec / 32 + 1, 1000000};
}

inline engine::CellResult Without(engine::NoFigure reason)
{
    return {reason};
}

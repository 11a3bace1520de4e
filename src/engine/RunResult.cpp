#include "RunResult.h"

namespace engine {

std::optional<std::int64_t> CellResult::KbPerSec() const
{
    if (!HasFigure())
        return std::nullopt;
    return Bytes / 1024 * 1000000 / ElapsedUs;
}

std::optional<std::int64_t> CellResult::BytesPerSec() const
{
    if (!HasFigure())
        return std::nullopt;
    return Bytes * 1000000 / ElapsedUs;
}

std::optional<double> CellResult::Iops() const
{
    if (!HasFigure())
        return std::nullopt;
    return double(Transfers) / (double(ElapsedUs) / 1e6);
}

} // namespace engine

/*
 * Resets a cell to its not-run state and derives its rates, which stay empty unless HasFigure
 * holds; that test also keeps the divisor above zero.
 */
#include "RunResult.h"

namespace engine {

void CellResult::Clear()
{
    Reason = NoFigure::NotRun;
    Bytes = 0;
    Transfers = 0;
    ElapsedUs = 0;
    Latency = {};
    Latencies.Clear();
    Series.Clear();
    DepthReached = 0;
    ProcessorUs = 0;
}

std::optional<std::int64_t> CellResult::KbPerSec() const
{
    if (!HasFigure())
        return std::nullopt;
    // Dividing by 1024 first drops a partial kilobyte: 1536 bytes in 1000 microseconds count as 1,
    // giving 1000.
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

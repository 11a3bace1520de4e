#pragma once

#include "RunFields.h"

#include <cstdint>

namespace engine {

// Each pass opens the test file, moves TestFileSize bytes in transfers of at
// most BlockSize, times itself and leaves what it did in PassResult: its
// figure's bytes and time, or why it has none, and each transfer's time.
// File errors, cached or not, pass through as EInOutError.
void SequentialWritePass(RunFields& run);
void SequentialReadPass(RunFields& run);
void RandomWritePass(RunFields& run);
void RandomReadPass(RunFields& run);

// The two read passes as they are, but for the clock read around each
// transfer and the latencies it gives: the benchmark's yardstick for what
// those cost. PassResult.Latency stays empty.
namespace without_latencies {
void SequentialReadPass(RunFields& run);
void RandomReadPass(RunFields& run);
} // namespace without_latencies

// The same without the throughput series: what the sampling costs.
// PassResult.Series stays empty.
namespace without_sampling {
void SequentialReadPass(RunFields& run);
void RandomReadPass(RunFields& run);
} // namespace without_sampling

// A completed pass's reason by its elapsed time: too short to time, or none.
NoFigure TimedReason(std::int64_t elapsedUs);

// Sleeps in the event loop, dispatching each message as it comes, until the
// milliseconds have passed or an abort is requested.
void PumpingWait(RunFields& run, std::int32_t milliseconds);

} // namespace engine

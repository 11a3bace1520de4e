#pragma once

#include "RunFields.h"

#include <cstdint>

namespace engine {

// Each pass opens the test file, moves TestFileSize bytes in transfers of at
// most BlockSize, times itself and leaves " kb/sec", "N/A" or "Aborted" in
// PassResult. Outcomes[CurrentCell] gets what the pass did (why a cell has
// no figure, each transfer's time). File errors, cached or not, pass through
// as EInOutError.
void SequentialWritePass(RunFields& run);
void SequentialReadPass(RunFields& run);
void RandomWritePass(RunFields& run);
void RandomReadPass(RunFields& run);

// The two read passes as they are, but for the clock read around each
// transfer and the latencies it gives: the benchmark's yardstick for what
// those cost. Outcomes[CurrentCell].Latency stays empty.
namespace without_latencies {
void SequentialReadPass(RunFields& run);
void RandomReadPass(RunFields& run);
} // namespace without_latencies

// PassResult from TestFileSize and the elapsed microseconds in StartTicks.
void FormatThroughput(RunFields& run);

// Sleeps in the event loop, dispatching each message as it comes, until the
// milliseconds have passed or an abort is requested.
void PumpingWait(RunFields& run, std::int32_t milliseconds);

} // namespace engine

#pragma once

#include "RunFields.h"

#include <cstdint>

namespace engine {

// Each pass opens the test file, moves TestFileSize bytes in transfers of at
// most BlockSize, times itself and leaves " kb/sec", "N/A" or "Aborted" in
// PassResult, and why a cell has no figure in its Outcomes entry. File
// errors, cached or not, pass through as EInOutError.
void SequentialWritePass(RunFields& run);
void SequentialReadPass(RunFields& run);
void RandomWritePass(RunFields& run);
void RandomReadPass(RunFields& run);

// PassResult from TestFileSize and the elapsed microseconds in StartTicks.
void FormatThroughput(RunFields& run);

// Sleeps in the event loop, dispatching each message as it comes, until the
// milliseconds have passed or an abort is requested.
void PumpingWait(RunFields& run, std::int32_t milliseconds);

} // namespace engine

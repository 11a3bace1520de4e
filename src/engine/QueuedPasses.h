#pragma once

#include "RunFields.h"
#include "TransferProfile.h"

#include <cstdint>

namespace engine {

// What a queued pass does, beside its shape.
struct QueuedPass {
    bool Write = false;
    bool Random = false;
    // A random write into a file its open cut to zero: the blocks it draws
    // are noted (Drawn()), for the holes to be written after the timing.
    bool NotesDrawnBlocks = false;
};

// The engine the queued passes use in this process: io_uring, unless the
// kernel refuses it (or CORVANE_ENGINE=worker_threads asks for the
// fallback, as the tests do).
IoEngine QueuedEngine();

// A pass of a non-classic profile on the test file the pass has open (fd):
// `shape.Threads` threads, each with `shape.QueueDepth` transfers of
// `shape.BlockBytes` kept in flight, from a buffer of its own, over a
// disjoint share of the file (sequential) or with a random stream of its
// own. The event loop keeps running meanwhile (progress, Abort, signals).
// Fills run.PassResult; a file error raises EInOutError once every
// transfer in flight has completed.
//
// Random blocks are drawn uniformly over the whole file, with the wider
// draw: thread t's stream starts t * 2^26 steps along the program's
// generator from RandomState, so that no two threads of a pass draw the
// same numbers, and RandomState goes on from where thread 0's stream ended.
void RunQueuedPass(RunFields& run, const QueuedPass& pass, const PassShape& shape, int fd);

// The buffer the pass's first thread wrote from (DataBuffer laid end to end
// to the block size), for the holes' writes after a queued random write.
const unsigned char* QueuedWriteBuffer();

// RandomState's value `steps` steps on: the generator jumped ahead.
std::uint32_t RandomStateAfter(std::uint32_t state, std::uint64_t steps);

} // namespace engine

/*
 * Finds a preset's row and turns profiles, engines and block sizes into the short texts that stand
 * for them.
 */
#include "TransferProfile.h"

namespace engine {

const PresetRow* PresetOf(Preset kind)
{
    for (const PresetRow& row : kPresets)
        if (row.Kind == kind)
            return &row;
    return nullptr;
}

const char* ProfileKey(const TransferProfile& profile)
{
    const PresetRow* row = PresetOf(profile.Kind);
    return row ? row->Key : "custom";
}

const char* EngineKey(IoEngine engine)
{
    switch (engine) {
    case IoEngine::Sync:
        break;
    case IoEngine::IoUring:
        return "io_uring";
    case IoEngine::WorkerThreads:
        return "worker_threads";
    }
    return "sync";
}

const char* BlockSizeText(std::int32_t bytes)
{
    static constexpr const char* kTexts[] = {"4k",   "8k",   "16k", "32k", "64k", "128k",
                                             "256k", "512k", "1m",  "2m",  "4m",  "8m"};
    int index = 0;
    // Doubles from 4096 until the size reaches `bytes`: 32768 takes three steps and gives "32k". A
    // size between two entries gets the larger one's text, and one beyond the table gets "8m".
    for (std::int32_t size = kSmallestBlock; size < bytes && index < 11; size <<= 1)
        ++index;
    return kTexts[index];
}

} // namespace engine

/* Live TLS and DTLS channels and the heap trim after a storm of them. */
#include "ins/base/ins_memory_private.h"

#include <malloc.h>

#include <atomic>

namespace {

std::atomic<PB_INT> live{0};
std::atomic<PB_INT> peak{0};
std::atomic<PB_INT> trims{0};

}  // namespace

extern "C" {

void ins___MemoryChannelCreated(void)
{
    const PB_INT now = ++live;
    PB_INT seen = peak.load(std::memory_order_relaxed);
    while (seen < now && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void ins___MemoryChannelFreed(void)
{
    if (--live != 0) return;
    // A channel made meanwhile only delays the trim to the next quiet moment.
    if (peak.exchange(0, std::memory_order_relaxed) < INS___MEMORY_TRIM_PEAK) return;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    ++trims;
}

PB_INT ins___MemoryTrims(void) { return trims.load(); }

}  // extern "C"

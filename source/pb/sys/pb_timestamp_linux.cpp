/* Timestamps on CLOCK_MONOTONIC. */
#include "pb/pb_private.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"

#include <time.h>

#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_encapsulate_private.h"
#include "pb/sys/pb_abort.h"

namespace {

// What the test hook has added; read on every reading of the clock.
PB_INT dbgOffset = 0;
// The clock's reading where the test hook holds it still; 0 while it runs.
PB_INT dbgHeldAt = 0;

PB_INT monotonicMilliseconds()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) PB_ABORT_MSG("failed to get time (CLOCK_MONOTONIC)");
    PB_ASSERT(ts.tv_sec > 0 || ( ts.tv_sec == 0 && ts.tv_nsec > 0 ));
    PB_ASSERT(ts.tv_nsec >= 0);
    PB_ASSERT(ts.tv_nsec < 1000000000L);
    // Drops the part below a millisecond: 5 s and 999999999 ns give 5999.
    return (PB_INT)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

extern "C" {

void pb___TimestampStartup(void)
{
    struct timespec ts;
    if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) PB_ABORT_MSG("failed to get clock resolution (CLOCK_MONOTONIC)");
    PB_ASSERT(ts.tv_sec == 0);
    PB_ASSERT(ts.tv_nsec >= 0);
    PB_ASSERT(ts.tv_nsec < 1000000000L);
    // The clock must tick at least every 10 ms, or startup aborts.
    PB_ASSERT(ts.tv_nsec <= 10000000L);
}

void pb___TimestampShutdown(void) {}

PB_INT pb___Timestamp(void)
{
    const PB_INT held = __atomic_load_n(&dbgHeldAt, __ATOMIC_ACQUIRE);
    // The offset is added whether the clock is held or running, so a test can advance a held
    // clock: held at 5000 with 200 added, it reads 5200.
    return (held != 0 ? held : monotonicMilliseconds()) + __atomic_load_n(&dbgOffset, __ATOMIC_ACQUIRE);
}

void pb___TimestampDbgAdvance(PB_INT milliseconds)
{
    PB_ASSERT(milliseconds >= 0);
    // The offset must change before the wake-up, so that the timer thread finds the new time when
    // it looks.
    __atomic_add_fetch(&dbgOffset, milliseconds, __ATOMIC_ACQ_REL);
    pb___TimerWake();
}

void pb___TimestampDbgHold(PB_BOOL hold)
{
    // Stores the reading without the offset, which pb___Timestamp adds itself; stored with it, the
    // offset would count twice.
    __atomic_store_n(&dbgHeldAt, hold ? monotonicMilliseconds() : 0, __ATOMIC_RELEASE);
    pb___TimerWake();
}

PB_INT pbTimestamp(void)
{
    // Within a run the cached value keeps repeated calls equal; 0 means nothing is cached.
    PB_INT cached = pb___exec_block.cachedTimestamp;
    return cached != 0 ? cached : pb___Timestamp();
}

PB_INT pbTimestampDiff(PB_INT a, PB_INT b) { return a > b ? a - b : 0; }

}  // extern "C"

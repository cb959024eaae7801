/* The registry of controls under one region. A newcomer competes with the waiter when there is
   one, else with the writer; it never displaces a busy writer, and nobody is promoted when a writer
   goes: the others hold no position until they register again. */
#include "main/control/main_control_db_private.h"

#include "main/main_private.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Hands out at most one writer and one waiter position among the registered tokens, with file-wide
// state guarded by dbRegion. Registration fills a position by rank, and setting and clearing busy
// bracket a change. A waiter arises only behind a busy writer and moves up when busy is cleared,
// so an idle writer has no waiter. Startup must run before the other calls, and shutdown after the
// last token is unregistered.
pbRegion *dbRegion = nullptr;
pbSignal *dbUpdateSignal = nullptr;
pbDict *dbTokens = nullptr;
pbObj *dbWriter = nullptr;
PB_BOOL dbWriterBusy = PB_FALSE;
pbObj *dbWaiter = nullptr;

// On normalized flags this gives 0, 2 or 4, so a plain comparison ranks them; TAKE_CONTROL (8) is
// masked out and only settles ties.
PB_INT priority(PB_INT flags)
{
    return flags & (MAIN_CONTROL_FLAG_WRITE_PREFERRED | MAIN_CONTROL_FLAG_WRITE_OVERRIDE);
}

/* Under the region. */
PB_INT flagsOf(pbObj *token)
{
    auto boxed = pb::adopt(pbBoxedIntFrom(pbDictObjKey(dbTokens, token)));
    PB_ASSERT(boxed);
    return pbBoxedIntValue(boxed.get());
}

// Only the newcomer's TAKE_CONTROL counts: 9 against 1 ties at 0 and wins, 1 against 9 ties and
// loses, and 9 against 3 loses by 0 to 2.
bool outranks(PB_INT newcomer, pbObj *registered)
{
    const PB_INT other = flagsOf(registered);
    if (priority(newcomer) != priority(other)) return priority(newcomer) > priority(other);
    return (newcomer & MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL) != 0;
}

/* Under the exclusive region. */
void signalUpdate()
{
    pbSignalAssert(dbUpdateSignal);
    pb::replace(&dbUpdateSignal, pbSignalCreate());
}

void setPosition(pbObj **slot, pbObj *token) { pb::replace(slot, token ? pbObjRetain(token) : nullptr); }

}  // namespace

extern "C" {

void main___ControlDbStartup(void)
{
    dbRegion = pbRegionCreate();
    dbUpdateSignal = pbSignalCreate();
    dbTokens = pbDictCreate();
    dbWriter = nullptr;
    dbWriterBusy = PB_FALSE;
    dbWaiter = nullptr;
}

void main___ControlDbShutdown(void)
{
    PB_ASSERT(pbDictLength(dbTokens) == 0);
    PB_ASSERT(!dbWriter);
    PB_ASSERT(!dbWriterBusy);
    PB_ASSERT(!dbWaiter);
    pb::replace(&dbTokens, nullptr);
    pb::replace(&dbUpdateSignal, nullptr);
    pb::replace(&dbRegion, nullptr);
}

void main___ControlDbRegister(pbObj *token, PB_INT flags)
{
    PB_ASSERT(token);
    flags = mainControlFlagsNormalize(flags);
    pb::RegionGuard guard(dbRegion, true);
    PB_ASSERT(!pbDictHasObjKey(dbTokens, token));
    pbDictSetObjKey(&dbTokens, token, pbBoxedIntObj(pb::adopt(pbBoxedIntCreate(flags)).get()));
    // Without WRITE the token takes no position and alters nobody's state, so no signal is due.
    if (!(flags & MAIN_CONTROL_FLAG_WRITE)) return;
    if (dbWaiter) {
        if (outranks(flags, dbWaiter)) setPosition(&dbWaiter, token);
    } else if (!dbWriter) {
        setPosition(&dbWriter, token);
    } else if (outranks(flags, dbWriter)) {
        // With writer flags 1 and newcomer flags 5, a busy writer keeps its place and the newcomer
        // waits; an idle one is replaced at once and then reads state 24.
        if (dbWriterBusy) setPosition(&dbWaiter, token);
        else setPosition(&dbWriter, token);
    }
    signalUpdate();
}

void main___ControlDbUnregister(pbObj *token)
{
    PB_ASSERT(token);
    // Keeps the token alive until the region is left, since the dictionary and the position may
    // hold the last references.
    pb::Ref<pbObj> gone = pb::retain(token);
    pb::RegionGuard guard(dbRegion, true);
    PB_ASSERT(pbDictHasObjKey(dbTokens, token));
    pbDictDelObjKey(&dbTokens, token);
    if (dbWaiter == token) {
        setPosition(&dbWaiter, nullptr);
    } else if (dbWriter == token) {
        PB_ASSERT(!dbWaiter);
        PB_ASSERT(!dbWriterBusy);
        setPosition(&dbWriter, nullptr);
        signalUpdate();
    }
}

PB_INT main___ControlDbFlags(pbObj *token)
{
    PB_ASSERT(token);
    pb::RegionGuard guard(dbRegion, false);
    return flagsOf(token);
}

PB_INT main___ControlDbState(pbObj *token)
{
    PB_ASSERT(token);
    pb::RegionGuard guard(dbRegion, false);
    const PB_INT flags = flagsOf(token);
    if (dbWaiter == token) return MAIN_CONTROL_STATE_WRITE_WAIT;
    if (dbWriter == token)
        return MAIN_CONTROL_STATE_WRITE_ACTIVE | (dbWriterBusy ? MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY : 0);
    if ((!dbWriter && !dbWaiter) || !(flags & MAIN_CONTROL_FLAG_WRITE)) return 0;
    // The waiter, if there is one, is whom a newcomer has to beat, so it is the measure: behind
    // waiter flags 5, flags 3 read state 24 and flags 5 read 8.
    pbObj *ahead = dbWaiter ? dbWaiter : dbWriter;
    if (priority(flagsOf(ahead)) > priority(flags))
        return MAIN_CONTROL_STATE_WRITE_OTHER | MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY;
    return MAIN_CONTROL_STATE_WRITE_OTHER;
}

PB_BOOL main___ControlDbTrySetWriteBusy(pbObj *token)
{
    PB_ASSERT(token);
    pb::RegionGuard guard(dbRegion, true);
    if (dbWriter != token) return PB_FALSE;
    PB_ASSERT(!dbWriterBusy);
    dbWriterBusy = PB_TRUE;
    signalUpdate();
    return PB_TRUE;
}

void main___ControlDbClearWriteBusy(pbObj *token)
{
    PB_ASSERT(token);
    pb::RegionGuard guard(dbRegion, true);
    PB_ASSERT(dbWriter == token);
    PB_ASSERT(dbWriterBusy);
    dbWriterBusy = PB_FALSE;
    if (dbWaiter) {
        // Busy is already false here, so the new writer starts idle and must take the lock itself.
        setPosition(&dbWriter, dbWaiter);
        setPosition(&dbWaiter, nullptr);
    }
    signalUpdate();
}

void main___ControlDbUpdateAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    // Shared access is enough, because the signal is replaced only under the exclusive region.
    pb::RegionGuard guard(dbRegion, false);
    pbSignalAddSignalable(dbUpdateSignal, signalable);
}

void main___ControlDbUpdateDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::RegionGuard guard(dbRegion, false);
    pbSignalDelSignalable(dbUpdateSignal, signalable);
}

}  // extern "C"

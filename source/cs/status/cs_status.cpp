/* Status: every change runs under the region held exclusively, on a set that is copied first when
   readers hold it, and asserts the update signal with the region held. */
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_private.h"

#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Publishes an item set that writers change and readers take as a snapshot, and wakes waiters on a
// change or at the end. Writers go through change(), which refuses an ended status, applies the
// change and has signalUpdate swap the update signal; cs___StatusSetEnd follows the same pattern
// with the end signal. A reader that must miss no change adds its signalable first and reads the
// items afterwards, since a change between reading and adding would go unnoticed. After the end
// the update signal is not asserted again.
struct csStatus {
    pbObj obj;
    pbRegion *region;
    pbSignal *endSignal;
    pbSignal *updateSignal;
    struct csStatusItems *items;
};

namespace {

void statusFree(pbObj *obj)
{
    csStatus *stat = csStatusFrom(obj);
    if (stat->region) pbRegionRelease(stat->region);
    if (stat->endSignal) pbSignalRelease(stat->endSignal);
    if (stat->updateSignal) pbSignalRelease(stat->updateSignal);
    if (stat->items) csStatusItemsRelease(stat->items);
}

/* Asserts the update signal and puts a fresh one in place; the region is held. */
void signalUpdate(csStatus *stat)
{
    // Takes over the field's reference, so the old signal is released when this function returns.
    // The fresh signal is in place before the old one fires, and a waiter that adds itself again
    // therefore waits for the next change.
    auto fired = pb::adopt(stat->updateSignal);
    stat->updateSignal = pbSignalCreate();
    pbSignalAssert(fired.get());
}

/* Applies a change to the item set of a live status. */
template <class Change>
void change(csStatus *stat, Change apply)
{
    PB_ASSERT(stat);
    pb::RegionGuard guard(stat->region, true);
    // An ended status is final: a later change aborts. The check needs the region, or the end
    // could come between it and the change.
    PB_ASSERT(!pbSignalAsserted( stat->endSignal ));
    // The change gets the address of the field because it may put another set there; a set that a
    // reader has retained keeps its contents.
    apply(&stat->items);
    // Signals without comparing old and new, so setting an equal item again still wakes the
    // waiters.
    signalUpdate(stat);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_STATUS, csStatus, csStatus, statusFree, nullptr, nullptr);

extern "C" {

csStatus *cs___StatusCreate(void)
{
    csStatus *stat = csStatusCreateObj();
    stat->region = pbRegionCreate();
    stat->endSignal = pbSignalCreate();
    stat->updateSignal = pbSignalCreate();
    stat->items = csStatusItemsCreate();
    return stat;
}

struct csStatusItems *csStatusItems(csStatus *stat)
{
    PB_ASSERT(stat);
    pb::RegionGuard guard(stat->region, false);
    // The retain must happen inside the region; otherwise a writer could release the set after its
    // pointer was read. Shared access is enough, as the field is not changed.
    return csStatusItemsRetain(stat->items);
}

void csStatusUpdateAddSignalable(csStatus *stat, pbSignalable *sigb)
{
    PB_ASSERT(stat);
    PB_ASSERT(sigb);
    pb::RegionGuard guard(stat->region, false);
    // This reaches the next change only. Each change replaces the signal, so a waiter has to add
    // itself again after every wake-up.
    pbSignalAddSignalable(stat->updateSignal, sigb);
}

void csStatusUpdateDelSignalable(csStatus *stat, pbSignalable *sigb)
{
    PB_ASSERT(stat);
    PB_ASSERT(sigb);
    pb::RegionGuard guard(stat->region, false);
    pbSignalDelSignalable(stat->updateSignal, sigb);
}

PB_BOOL csStatusEnd(csStatus *stat)
{
    PB_ASSERT(stat);
    // No region is needed: unlike the update signal, the end signal stays the same object from
    // creation to free.
    return pbSignalAsserted(stat->endSignal);
}

void csStatusEndAddSignalable(csStatus *stat, pbSignalable *sigb)
{
    PB_ASSERT(stat);
    PB_ASSERT(sigb);
    pbSignalAddSignalable(stat->endSignal, sigb);
}

void csStatusEndDelSignalable(csStatus *stat, pbSignalable *sigb)
{
    PB_ASSERT(stat);
    PB_ASSERT(sigb);
    pbSignalDelSignalable(stat->endSignal, sigb);
}

void cs___StatusSetItems(csStatus *stat, struct csStatusItems *items)
{
    PB_ASSERT(items);
    // The status takes a reference of its own, and the caller keeps the one it has.
    change(stat, [items](struct csStatusItems **slot) { pb::replace(slot, csStatusItemsRetain(items)); });
}

void cs___StatusSetItem(csStatus *stat, pbString *name, csStatusItem *item)
{
    change(stat, [name, item](struct csStatusItems **slot) { csStatusItemsSetItem(slot, name, item); });
}

void cs___StatusDelItem(csStatus *stat, pbString *name)
{
    change(stat, [name](struct csStatusItems **slot) { csStatusItemsDelItem(slot, name); });
}

void cs___StatusSetEnd(csStatus *stat)
{
    PB_ASSERT(stat);
    pb::RegionGuard guard(stat->region, true);
    PB_ASSERT(!pbSignalAsserted( stat->endSignal ));
    // The end is asserted before the update signal, so a waiter woken by the update already finds
    // csStatusEnd true. Ending a status twice aborts above.
    pbSignalAssert(stat->endSignal);
    signalUpdate(stat);
}

}  // extern "C"

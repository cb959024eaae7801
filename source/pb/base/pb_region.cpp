/* Regions: every entry is exclusive, shared ones included. */
#include "pb/base/pb_region.h"
#include "pb/base/pb_region_private.h"

namespace {

bool heldByCaller(pbRegion *region)
{
    // Read without the lock. Relaxed order is enough, because a thread only has to recognise its
    // own earlier store; another thread's value just fails to match.
    pthread_t owner = __atomic_load_n(&region->owner, __ATOMIC_RELAXED);
    return owner != 0 && pthread_equal(owner, pthread_self());
}

void regionFree(pbObj *obj)
{
    pbRegion *region = (pbRegion *)obj;
    PB_ASSERT(!region->entered);
    pb___LockFinalize(&region->lock);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_REGION, pbRegion, pbRegion, regionFree, nullptr, nullptr);

extern "C" {

pbRegion *pbRegionCreate(void)
{
    pbRegion *region = pbRegionCreateObj();
    pb___LockInitialize(&region->lock);
    return region;
}

void pbRegionEnter(pbRegion *region, PB_BOOL exclusive)
{
    (void)exclusive;
    PB_ASSERT(region);
    // Has to come before the acquire, where a thread already inside would wait for itself.
    if (heldByCaller(region)) pb___Abort(nullptr, PB___SOURCE_FILE, __LINE__, "!region->entered");
    pb___LockAcquire(&region->lock);
    PB_ASSERT(!region->entered);
    region->entered = 1;
    __atomic_store_n(&region->owner, pthread_self(), __ATOMIC_RELAXED);
}

void pbRegionEnterShared(pbRegion *region) { pbRegionEnter(region, PB_FALSE); }

void pbRegionEnterExclusive(pbRegion *region) { pbRegionEnter(region, PB_TRUE); }

void pbRegionLeave(pbRegion *region)
{
    PB_ASSERT(region);
    if (!heldByCaller(region)) pb___Abort(nullptr, PB___SOURCE_FILE, __LINE__, "region->entered");
    PB_ASSERT(region->entered);
    region->entered = 0;
    // The owner is cleared while the lock is still held. After the release, this store could wipe
    // out the owner written by the next thread to enter.
    __atomic_store_n(&region->owner, (pthread_t)0, __ATOMIC_RELAXED);
    pb___LockRelease(&region->lock);
}

}  // extern "C"

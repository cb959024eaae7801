/* Regions: a lock with shared and exclusive entries that both take it exclusively. */
#pragma once

#include <pthread.h>

#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_lock.h"

PB_EXTERN_C_BEGIN

typedef struct pbRegion pbRegion;

pbRegion *pbRegionCreate(void);
void pbRegionEnter(pbRegion *region, PB_BOOL exclusive);
void pbRegionEnterShared(pbRegion *region);
void pbRegionEnterExclusive(pbRegion *region);
void pbRegionLeave(pbRegion *region);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_REGION, pbRegion, pbRegion);

#ifdef __cplusplus
namespace pb {

/* Scoped entry of a region (shared or exclusive, which behave alike). */
class RegionGuard {
public:
    RegionGuard(pbRegion *region, bool exclusive) : region_(region) { pbRegionEnter(region_, exclusive); }
    ~RegionGuard() { pbRegionLeave(region_); }
    RegionGuard(const RegionGuard &) = delete;
    RegionGuard &operator=(const RegionGuard &) = delete;

private:
    pbRegion *region_;
};

}  // namespace pb
#endif

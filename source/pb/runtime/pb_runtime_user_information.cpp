/* User information: a copy-on-write dictionary from key to store, guarded by a region. */
#include "pb/runtime/pb_runtime_user_information.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Keeps one process-wide dictionary behind a region, which writers enter exclusively and readers
// enter shared. Start-up must come before the first access and shutdown after the last, because
// the accessors use both pointers without checking them.
pbDict *information = nullptr;
pbRegion *region = nullptr;

/* Holds the region for one scope. */
class Entered {
public:
    explicit Entered(bool exclusive) { pbRegionEnter(region, exclusive); }
    ~Entered() { pbRegionLeave(region); }
    // A copy would leave the region a second time when destroyed.
    Entered(const Entered &) = delete;
    Entered &operator=(const Entered &) = delete;
};

}  // namespace

extern "C" {

void pb___RuntimeUserInformationStartup(void)
{
    information = pbDictCreate();
    region = pbRegionCreate();
}

void pb___RuntimeUserInformationShutdown(void)
{
    pbDictRelease(information);
    pbRegionRelease(region);
    information = nullptr;
    region = nullptr;
}

void pbRuntimeSetUserInformationKey(pbString *key, pbStore *store)
{
    PB_ASSERT(key);
    PB_ASSERT(store);
    Entered entered(true);
    // The call gets the address of the pointer and may put another dictionary in its place, which
    // is why the region is held exclusively.
    pbDictSetStringKey(&information, key, pbStoreObj(store));
}

void pbRuntimeDelUserInformationKey(pbString *key)
{
    PB_ASSERT(key);
    Entered entered(true);
    pbDictDelStringKey(&information, key);
}

pbStore *pbRuntimeUserInformationKey(pbString *key)
{
    PB_ASSERT(key);
    Entered entered(false);
    // The lookup finishes before entered is destroyed, so no writer can change the dictionary
    // during it.
    return pbStoreFrom(pbDictStringKey(information, key));
}

PB_BOOL pbRuntimeHasUserInformationKey(pbString *key)
{
    PB_ASSERT(key);
    Entered entered(false);
    return pbDictHasStringKey(information, key);
}

pbStore *pbRuntimeUserInformation(void)
{
    auto result = pb::adopt(pbStoreCreateArray());
    Entered entered(false);
    // The length stays right for the whole loop, as the shared hold keeps writers out.
    const PB_INT length = pbDictLength(information);
    for (PB_INT i = 0; i < length; i++) {
        auto key = pb::adopt(pbStringFrom(pbDictKeyAt(information, i)));
        auto store = pb::adopt(pbStoreFrom(pbDictValueAt(information, i)));
        auto item = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(item.ptr(), "key", -1, key.get());
        pbStoreSetStoreCstr(item.ptr(), "store", -1, store.get());
        pbStoreAppendStore(result.ptr(), item.get());
    }
    // Passes the reference to the caller instead of dropping it with the holder.
    return result.release();
}

}  // extern "C"

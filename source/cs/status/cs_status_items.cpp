/* Status item sets over one dictionary; compare compares the dictionaries. */
#include "cs/status/cs_status_items.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/status/cs_status_item.h"

struct csStatusItems {
    pbObj obj;
    pbDict *dict;
};

namespace {

void statusItemsFree(pbObj *obj)
{
    csStatusItems *items = csStatusItemsFrom(obj);
    if (items->dict) pbDictRelease(items->dict);
}

PB_INT statusItemsCompare(pbObj *objA, pbObj *objB)
{
    return pbDictCompare(csStatusItemsFrom(objA)->dict, csStatusItemsFrom(objB)->dict);
}

void checkName(pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_STATUS_ITEMS, csStatusItems, csStatusItems, statusItemsFree, statusItemsCompare, nullptr);

extern "C" {

csStatusItems *csStatusItemsCreate(void)
{
    csStatusItems *items = csStatusItemsCreateObj();
    items->dict = pbDictCreate();
    return items;
}

csStatusItems *csStatusItemsCreateFrom(csStatusItems *source)
{
    PB_ASSERT(source);
    csStatusItems *items = csStatusItemsCreateObj();
    items->dict = pbDictRetain(source->dict);
    return items;
}

PB_INT csStatusItemsLength(csStatusItems *items)
{
    PB_ASSERT(items);
    return pbDictLength(items->dict);
}

pbString *csStatusItemsNameAt(csStatusItems *items, PB_INT idx)
{
    PB_ASSERT(items);
    return pbStringFrom(pbDictKeyAt(items->dict, idx));
}

csStatusItem *csStatusItemsItemAt(csStatusItems *items, PB_INT idx)
{
    PB_ASSERT(items);
    return csStatusItemFrom(pbDictValueAt(items->dict, idx));
}

csStatusItem *csStatusItemsItem(csStatusItems *items, pbString *name)
{
    PB_ASSERT(items);
    checkName(name);
    return csStatusItemFrom(pbDictStringKey(items->dict, name));
}

csStatusItem *csStatusItemsItemCstr(csStatusItems *items, const char *name, PB_INT length)
{
    return csStatusItemsItem(items, cs::nameFromCstr(name, length).get());
}

csStatusItem *csStatusItemsItemWcstr(csStatusItems *items, const PB_CHAR *name, PB_INT length)
{
    return csStatusItemsItem(items, cs::nameFromWcstr(name, length).get());
}

PB_BOOL csStatusItemsHasItem(csStatusItems *items, pbString *name)
{
    PB_ASSERT(items);
    checkName(name);
    return pbDictHasStringKey(items->dict, name);
}

PB_BOOL csStatusItemsHasItemCstr(csStatusItems *items, const char *name, PB_INT length)
{
    return csStatusItemsHasItem(items, cs::nameFromCstr(name, length).get());
}

PB_BOOL csStatusItemsHasItemWcstr(csStatusItems *items, const PB_CHAR *name, PB_INT length)
{
    return csStatusItemsHasItem(items, cs::nameFromWcstr(name, length).get());
}

void csStatusItemsSetItem(csStatusItems **items, pbString *name, csStatusItem *item)
{
    PB_ASSERT(items);
    PB_ASSERT(*items);
    checkName(name);
    PB_ASSERT(item);
    pbDictSetStringKey(&pb::makePrivate(items, csStatusItemsCreateFrom)->dict, name, csStatusItemObj(item));
}

void csStatusItemsDelItem(csStatusItems **items, pbString *name)
{
    PB_ASSERT(items);
    PB_ASSERT(*items);
    checkName(name);
    pbDictDelStringKey(&pb::makePrivate(items, csStatusItemsCreateFrom)->dict, name);
}

pbStore *csStatusItemsStore(csStatusItems *items)
{
    PB_ASSERT(items);
    auto store = pb::adopt(pbStoreCreate());
    for (PB_INT i = 0; i < pbDictLength(items->dict); i++) {
        auto name = pb::adopt(pbStringFrom(pbDictKeyAt(items->dict, i)));
        auto item = pb::adopt(csStatusItemFrom(pbDictValueAt(items->dict, i)));
        auto itemStore = pb::adopt(csStatusItemStore(item.get()));
        pbStoreSetStore(store.ptr(), name.get(), itemStore.get());
    }
    return store.release();
}

csStatusItems *csStatusItemsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto items = pb::adopt(csStatusItemsCreate());
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        auto sub = pb::adopt(pbStoreStoreAt(store, i));
        if (!sub) continue;
        auto name = pb::adopt(pbStoreAddressAt(store, i));
        if (!pbNameCamelCaseOk(name.get(), PB_TRUE)) continue;
        auto item = pb::adopt(csStatusItemRestore(sub.get()));
        if (item) csStatusItemsSetItem(items.ptr(), name.get(), item.get());
    }
    return items.release();
}

}  // extern "C"

/* The figures and record lists the statistics types share (dbg_statistics_private.h). */
#include "dbg/dbg_statistics_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

namespace dbg {

namespace {

// Adds up the three figures and moves them, and lists of named records, between memory and a
// store. The record functions know nothing of the record type: callbacks supplied by the caller
// turn a record into a store, a store into a record, and a record into its name. Writing keeps the
// order of the list, while restoring goes through a dictionary keyed by name.
constexpr const char *kFigureKeys[] = {"objects", "objectSize", "allocationSize"};

}  // namespace

void Figures::add(const Figures &other)
{
    // At the limit a sum stays at the largest value instead of wrapping to a negative one, which
    // restoreFigures would turn into 0.
    objects = pbIntAddSaturating(objects, other.objects);
    objectSize = pbIntAddSaturating(objectSize, other.objectSize);
    allocationSize = pbIntAddSaturating(allocationSize, other.allocationSize);
}

void storeFigures(pbStore **store, const Figures &figures)
{
    // Must follow the order of kFigureKeys, since key and value are paired by index;
    // restoreFigures relies on the same order.
    const PB_INT values[] = {figures.objects, figures.objectSize, figures.allocationSize};
    for (size_t i = 0; i < 3; i++) pbStoreSetValueIntCstr(store, kFigureKeys[i], -1, values[i]);
}

Figures restoreFigures(pbStore *store)
{
    PB_INT values[3] = {};
    for (size_t i = 0; i < 3; i++) {
        PB_INT value = 0;
        // Stored values of 3 and -40 with no third key give {3, 0, 0}: one bad figure does not
        // spoil the others.
        if (pbStoreValueIntCstr(store, &value, kFigureKeys[i], -1) && value >= 0) values[i] = value;
    }
    return Figures{values[0], values[1], values[2]};
}

void storeRecords(pbStore **store, const char *key, pbVector *records, pbStore *(*storeOf)(pbObj *record))
{
    auto array = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(records); i++) {
        auto record = pb::adopt(pbVectorObjAt(records, i));
        // The store made by the callback is owned here and released after the append.
        pbStoreAppendStore(array.ptr(), pb::adopt(storeOf(record.get())).get());
    }
    pbStoreSetStoreCstr(store, key, -1, array.get());
}

pbVector *restoreRecords(pbStore *store, const char *key, pbObj *(*tryRestore)(pbStore *item),
                         pbString *(*nameOf)(pbObj *record))
{
    auto byName = pb::adopt(pbDictCreate());
    // Without an array under the key the dictionary stays empty, and so does the resulting list.
    if (auto array = pb::adopt(pbStoreStoreCstr(store, key, -1))) {
        for (PB_INT i = 0; i < pbStoreLength(array.get()); i++) {
            auto item = pb::adopt(pbStoreStoreAt(array.get(), i));
            if (!item) continue;
            auto record = pb::adopt(tryRestore(item.get()));
            if (!record) continue;
            auto name = pb::adopt(nameOf(record.get()));
            // Items named B, A, B come back as A and the first B. A name is taken only by a record
            // that restored, so an earlier broken item does not block a later good one.
            if (!pbDictHasStringKey(byName.get(), name.get())) pbDictSetStringKey(byName.ptr(), name.get(), record.get());
        }
    }
    return pbDictValuesVector(byName.get());
}

}  // namespace dbg

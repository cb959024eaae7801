/* Dispatch by sort through the sort table; the record is retained, so every backend function runs
   outside the table's monitor. */
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_private.h"
#include "cs/sort/cs_sort_record_private.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_wrapped.h"
#include "cs/sort/cs_sort_table.h"
#include "cs/sort/cs_sort_table_private.h"

namespace {

// Finds the sort record of an object, sort or sort name and lets it create, configure, report or
// trace. Each operation holds the record in a local reference for the length of the call and falls
// back to its neutral result when there is none. Creation with a fallback builds on the plain
// creation by name: a sort that cannot be made is replaced by a wrapper that remembers name and
// config, and a wrapper that was made is opened when its inner sort can be created.
pb::Ref<cs___SortRecord> recordOf(pbObj *obj)
{
    PB_ASSERT(obj);
    return pb::adopt(cs___SortTableRecordBySort(pbObjSort(obj)));
}

/* The wrapper's object when it is a fallback with a sort that makes it now, else the wrapper. */
pbObj *unwrap(pbObj *obj)
{
    auto options = pb::adopt(csWrappedOptions(csWrappedFrom(obj)));
    auto sortName = pb::adopt(csWrappedOptionsSortName(options.get()));
    // Only a wrapper in fallback mode that names a sort stands in for another object; any other is
    // wanted as it is.
    if (csWrappedOptionsMode(options.get()) != CS_WRAPPED_MODE_FALLBACK || !sortName) return obj;
    auto config = pb::adopt(csWrappedOptionsConfig(options.get()));
    pbObj *made = csObjectTryCreateBySortName(sortName.get(), config.get(), nullptr);
    if (!made) return obj;
    // The function takes over the reference to the wrapper: it is released here once replaced, and
    // handed back unchanged on the other paths.
    pbObjRelease(obj);
    return made;
}

}  // namespace

extern "C" {

pbObj *csObjectTryCreateBySort(pbSort *sort, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    PB_ASSERT(sort);
    auto rec = pb::adopt(cs___SortTableRecordBySort(sort));
    // Null means either that no record exists for the sort or that its record made no object; the
    // caller cannot tell which.
    return rec ? cs___SortRecordTryCreate(rec.get(), optionalConfig, optionalAnchor) : nullptr;
}

pbObj *csObjectTryCreateBySortName(pbString *sortName, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    auto rec = pb::adopt(cs___SortTableRecordBySortName(sortName));
    return rec ? cs___SortRecordTryCreate(rec.get(), optionalConfig, optionalAnchor) : nullptr;
}

pbStore *csObjectConfig(pbObj *obj, PB_BOOL full, PB_BOOL includePrivateData)
{
    auto rec = recordOf(obj);
    pbStore *config = rec ? cs___SortRecordConfig(rec.get(), obj, full, includePrivateData) : nullptr;
    // A null from the record is treated like a missing record, so the caller receives a store to
    // release in both cases.
    return config ? config : pbStoreCreate();
}

void csObjectSetConfig(pbObj *obj, pbStore *config)
{
    PB_ASSERT(obj);
    // Both arguments are checked before the lookup, so a null config aborts even when the sort has
    // no backend.
    PB_ASSERT(config);
    auto rec = recordOf(obj);
    if (rec) cs___SortRecordSetConfig(rec.get(), obj, config);
}

csStatus *csObjectStatus(pbObj *obj)
{
    auto rec = recordOf(obj);
    return rec ? cs___SortRecordStatus(rec.get(), obj) : nullptr;
}

void csObjectTraceCompleteAnchor(pbObj *obj, trAnchor *anchor)
{
    auto rec = recordOf(obj);
    if (rec) cs___SortRecordTraceCompleteAnchor(rec.get(), obj, anchor);
}

// Hands the caller a reference to the requested object or to a wrapper in its place; what could
// not be created is kept, not lost.
pbObj *cs___ObjectCreateWithFallback(pbString *sortName, pbStore *optionalConfig)
{
    pbObj *made = csObjectTryCreateBySortName(sortName, optionalConfig, nullptr);
    if (!made) {
        auto options = pb::adopt(csWrappedOptionsCreate());
        csWrappedOptionsSetSortName(options.ptr(), sortName);
        // The config is set only when given, so the wrapper's options otherwise keep what they
        // were created with.
        if (optionalConfig) csWrappedOptionsSetConfig(options.ptr(), optionalConfig);
        return csWrappedObj(csWrappedCreate(options.get()));
    }
    // Suppose the config describes a fallback wrapper for sort X. Creation yields the wrapper, and
    // unwrap tries X with the inner config: if that works the caller gets the X object, if not the
    // wrapper. Only one layer is opened.
    if (pbObjSort(made) == csWrappedSort()) return unwrap(made);
    return made;
}

}  // extern "C"

/* Wrapped objects and their sort backend. Without private data a wrapper gives its wrapped
   configuration as the wrapped sort normalises it without private data, or an empty one when that
   sort is not registered: the wrapper cannot tell private keys apart itself. */
#include "cs/object/cs_wrapped.h"
#include "cs/sort/cs_sort_record_private.h"

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/sort/cs_sort_backend_table.h"
#include "cs/sort/cs_sort_table.h"
#include "cs/sort/cs_sort_table_private.h"

// Guards a replaceable options value with a monitor: readers get a reference of their own, and a
// setter swaps the pointer. The sort backend is built from a table of these functions, with
// optionsStore turning options into a store. When private data is excluded, that path looks up the
// wrapped sort by name and lets its record filter the inner configuration.
struct csWrapped {
    pbObj obj;
    pbMonitor *monitor;
    struct csWrappedOptions *options;
};

namespace {

void wrappedFree(pbObj *obj)
{
    csWrapped *wrapped = csWrappedFrom(obj);
    if (wrapped->monitor) pbMonitorRelease(wrapped->monitor);
    if (wrapped->options) csWrappedOptionsRelease(wrapped->options);
}

// Only the inner configuration is filtered; sort name and mode are stored as they are. A missing
// sort name, an unregistered sort and a normalisation that yields null all end in an empty inner
// store.
pbStore *optionsStore(struct csWrappedOptions *options, PB_BOOL full, PB_BOOL includePrivateData)
{
    if (includePrivateData) return csWrappedOptionsStore(options);
    pb::Ref<pbStore> inner;
    auto sortName = pb::adopt(csWrappedOptionsSortName(options));
    auto rec = sortName ? pb::adopt(cs___SortTableRecordBySortName(sortName.get())) : pb::Ref<cs___SortRecord>();
    if (rec) {
        auto config = pb::adopt(csWrappedOptionsConfig(options));
        inner = pb::adopt(cs___SortRecordNormalizeConfig(rec.get(), config.get(), full, PB_FALSE));
    }
    if (!inner) inner = pb::adopt(pbStoreCreate());
    // The extra reference makes the options shared, so the copy-on-write setter edits a copy and
    // the caller's options keep their private keys. With one reference held by the caller, the
    // count is 2 when the setter runs; it then points copy at the new value.
    auto copy = pb::retain(options);
    csWrappedOptionsSetConfig(copy.ptr(), inner.get());
    return csWrappedOptionsStore(copy.get());
}

constexpr cs::SortBackendTable kWrappedSort(csWrappedSort, csWrappedCreate, csWrappedOptions, csWrappedSetOptions,
                                            csWrappedOptionsCreate, csWrappedOptionsRestore, optionsStore);

}  // namespace

PB_TYPE_DEFINE(cs, CS_WRAPPED, csWrapped, csWrapped, wrappedFree, nullptr, nullptr);

extern "C" {

csWrapped *csWrappedCreate(struct csWrappedOptions *options)
{
    PB_ASSERT(options);
    csWrapped *wrapped = csWrappedCreateObj();
    wrapped->monitor = pbMonitorCreate();
    wrapped->options = csWrappedOptionsRetain(options);
    return wrapped;
}

struct csWrappedOptions *csWrappedOptions(csWrapped *wrapped)
{
    PB_ASSERT(wrapped);
    pb::MonitorGuard guard(wrapped->monitor);
    // The caller owns this reference, so a later csWrappedSetOptions cannot free the options while
    // they are in use.
    return csWrappedOptionsRetain(wrapped->options);
}

void csWrappedSetOptions(csWrapped *wrapped, struct csWrappedOptions *options)
{
    PB_ASSERT(wrapped);
    PB_ASSERT(options);
    // Taken before the swap, so passing the options already held does not free them when the old
    // reference is dropped below.
    csWrappedOptionsRetain(options);
    struct csWrappedOptions *old;
    {
        pb::MonitorGuard guard(wrapped->monitor);
        old = wrapped->options;
        wrapped->options = options;
    }
    csWrappedOptionsRelease(old);
}

void cs___WrappedCsStartup(void) { cs::sortBackendStartup<kWrappedSort>(); }

void cs___WrappedCsShutdown(void) { cs::sortBackendShutdown<kWrappedSort>(); }

}  // extern "C"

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
#include "cs/sort/cs_sort_table.h"
#include "cs/sort/cs_sort_table_private.h"

struct csWrapped {
    pbObj obj;
    pbMonitor *monitor;
    struct csWrappedOptions *options;
};

namespace {

csSortBackend *wrappedBackend = nullptr;

void wrappedFree(pbObj *obj)
{
    csWrapped *wrapped = csWrappedFrom(obj);
    if (wrapped->monitor) pbMonitorRelease(wrapped->monitor);
    if (wrapped->options) csWrappedOptionsRelease(wrapped->options);
}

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
    auto copy = pb::retain(options);
    csWrappedOptionsSetConfig(copy.ptr(), inner.get());
    return csWrappedOptionsStore(copy.get());
}

pbObj *wrappedTryCreateFunc(pbObj *, pbStore *optionalConfig, trAnchor *)
{
    auto options = pb::adopt(optionalConfig ? csWrappedOptionsRestore(optionalConfig) : csWrappedOptionsCreate());
    return csWrappedObj(csWrappedCreate(options.get()));
}

pbStore *wrappedConfigFunc(pbObj *, pbObj *object, PB_BOOL full, PB_BOOL includePrivateData)
{
    auto options = pb::adopt(csWrappedOptions(csWrappedFrom(object)));
    return optionsStore(options.get(), full, includePrivateData);
}

void wrappedSetConfigFunc(pbObj *, pbObj *object, pbStore *config)
{
    PB_ASSERT(object);
    PB_ASSERT(config);
    auto options = pb::adopt(csWrappedOptionsRestore(config));
    csWrappedSetOptions(csWrappedFrom(object), options.get());
}

pbStore *wrappedNormalizeConfigFunc(pbObj *, pbStore *config, PB_BOOL full, PB_BOOL includePrivateData)
{
    PB_ASSERT(config);
    auto options = pb::adopt(csWrappedOptionsRestore(config));
    return optionsStore(options.get(), full, includePrivateData);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_WRAPPED, csWrapped, csWrapped, wrappedFree, nullptr, nullptr)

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
    return csWrappedOptionsRetain(wrapped->options);
}

void csWrappedSetOptions(csWrapped *wrapped, struct csWrappedOptions *options)
{
    PB_ASSERT(wrapped);
    PB_ASSERT(options);
    csWrappedOptionsRetain(options);
    struct csWrappedOptions *old;
    {
        pb::MonitorGuard guard(wrapped->monitor);
        old = wrapped->options;
        wrapped->options = options;
    }
    csWrappedOptionsRelease(old);
}

void cs___WrappedCsStartup(void)
{
    wrappedBackend = csSortBackendCreate(csWrappedSort(), wrappedTryCreateFunc, wrappedConfigFunc, wrappedSetConfigFunc,
                                         wrappedNormalizeConfigFunc, nullptr, nullptr, nullptr);
}

void cs___WrappedCsShutdown(void)
{
    csSortBackendRelease(wrappedBackend);
    wrappedBackend = cs___Invalid<csSortBackend>();
}

}  // extern "C"

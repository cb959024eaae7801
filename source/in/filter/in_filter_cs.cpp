/* The sort backend of IN_FILTER: a filter's configuration is the store form of its options. */
#include "cs/sort/cs_sort_backend.h"
#include "in/filter/in_filter.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

csSortBackend *filterBackend = nullptr;

pbObj *filterTryCreateFunc(pbObj *, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    auto options = pb::adopt(optionalConfig ? inFilterOptionsRestore(optionalConfig) : inFilterOptionsCreate());
    return inFilterObj(inFilterCreate(options.get(), optionalAnchor));
}

pbStore *filterConfigFunc(pbObj *, pbObj *object, PB_BOOL full, PB_BOOL)
{
    auto options = pb::adopt(inFilterOptions(inFilterFrom(object)));
    return inFilterOptionsStore(options.get(), full);
}

void filterSetConfigFunc(pbObj *, pbObj *object, pbStore *config)
{
    PB_ASSERT(config);
    auto options = pb::adopt(inFilterOptionsRestore(config));
    inFilterSetOptions(inFilterFrom(object), options.get());
}

pbStore *filterNormalizeConfigFunc(pbObj *, pbStore *config, PB_BOOL full, PB_BOOL)
{
    PB_ASSERT(config);
    auto options = pb::adopt(inFilterOptionsRestore(config));
    return inFilterOptionsStore(options.get(), full);
}

void filterTraceCompleteAnchorFunc(pbObj *, pbObj *object, trAnchor *anchor)
{
    inFilterTraceCompleteAnchor(inFilterFrom(object), anchor);
}

}  // namespace

extern "C" {

void in___FilterCsStartup(void)
{
    filterBackend = csSortBackendCreate(inFilterSort(), filterTryCreateFunc, filterConfigFunc, filterSetConfigFunc,
                                        filterNormalizeConfigFunc, nullptr, filterTraceCompleteAnchorFunc, nullptr);
}

void in___FilterCsShutdown(void)
{
    csSortBackendRelease(filterBackend);
    filterBackend = nullptr;
}

}  // extern "C"

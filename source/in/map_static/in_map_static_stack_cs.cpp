/* The sort backend of IN_MAP_STATIC_STACK: static map stacks as configured objects, whose
   configuration is the store of their options. */
#include "cs/sort/cs_sort_backend.h"
#include "in/in_private.h"
#include "in/map_static/in_map_static_stack.h"

namespace {

csSortBackend *in___MapStaticStackSortBackend = nullptr;

pbObj *mapStaticStackTryCreateFunc(pbObj *, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    auto options = pb::adopt(optionalConfig ? inMapStaticOptionsRestore(optionalConfig) : inMapStaticOptionsCreate());
    return inMapStaticStackObj(inMapStaticStackCreate(options.get(), optionalAnchor));
}

pbStore *mapStaticStackConfigFunc(pbObj *, pbObj *object, PB_BOOL, PB_BOOL)
{
    auto options = pb::adopt(inMapStaticStackOptions(inMapStaticStackFrom(object)));
    return inMapStaticOptionsStore(options.get());
}

void mapStaticStackSetConfigFunc(pbObj *, pbObj *object, pbStore *config)
{
    auto options = pb::adopt(inMapStaticOptionsRestore(config));
    inMapStaticStackSetOptions(inMapStaticStackFrom(object), options.get());
}

// Restoring drops unknown keys and invalid entries; storing again gives the normal form.
pbStore *mapStaticStackNormalizeConfigFunc(pbObj *, pbStore *config, PB_BOOL, PB_BOOL)
{
    auto options = pb::adopt(inMapStaticOptionsRestore(config));
    return inMapStaticOptionsStore(options.get());
}

void mapStaticStackTraceCompleteAnchorFunc(pbObj *, pbObj *object, trAnchor *anchor)
{
    inMapStaticStackTraceCompleteAnchor(inMapStaticStackFrom(object), anchor);
}

}  // namespace

extern "C" {

void in___MapStaticStackCsStartup(void)
{
    in___MapStaticStackSortBackend = csSortBackendCreate(
        inMapStaticStackSort(), mapStaticStackTryCreateFunc, mapStaticStackConfigFunc, mapStaticStackSetConfigFunc,
        mapStaticStackNormalizeConfigFunc, nullptr, mapStaticStackTraceCompleteAnchorFunc, nullptr);
}

void in___MapStaticStackCsShutdown(void) { pb::replace(&in___MapStaticStackSortBackend, nullptr); }

}  // extern "C"

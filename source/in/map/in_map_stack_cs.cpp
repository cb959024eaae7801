/* The sort backend of IN_MAP_STACK: map stacks as configured objects. */
#include "cs/sort/cs_sort_backend.h"
#include "in/in_private.h"
#include "in/map/in_map_stack.h"

namespace {

csSortBackend *in___MapStackSortBackend = nullptr;

pbObj *mapStackTryCreateFunc(pbObj *, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    auto options = pb::adopt(optionalConfig ? inMapOptionsRestore(optionalConfig) : inMapOptionsCreate());
    return inMapStackObj(inMapStackCreate(options.get(), optionalAnchor));
}

pbStore *mapStackConfigFunc(pbObj *, pbObj *object, PB_BOOL, PB_BOOL)
{
    auto options = pb::adopt(inMapStackOptions(inMapStackFrom(object)));
    return inMapOptionsStore(options.get());
}

void mapStackSetConfigFunc(pbObj *, pbObj *object, pbStore *config)
{
    auto options = pb::adopt(inMapOptionsRestore(config));
    inMapStackSetOptions(inMapStackFrom(object), options.get());
}

pbStore *mapStackNormalizeConfigFunc(pbObj *, pbStore *config, PB_BOOL, PB_BOOL)
{
    auto options = pb::adopt(inMapOptionsRestore(config));
    return inMapOptionsStore(options.get());
}

void mapStackTraceCompleteAnchorFunc(pbObj *, pbObj *object, trAnchor *anchor)
{
    inMapStackTraceCompleteAnchor(inMapStackFrom(object), anchor);
}

}  // namespace

extern "C" {

void in___MapStackCsStartup(void)
{
    in___MapStackSortBackend = csSortBackendCreate(inMapStackSort(), mapStackTryCreateFunc, mapStackConfigFunc,
                                                   mapStackSetConfigFunc, mapStackNormalizeConfigFunc, nullptr,
                                                   mapStackTraceCompleteAnchorFunc, nullptr);
}

void in___MapStackCsShutdown(void)
{
    pb::replace(&in___MapStackSortBackend, nullptr);
}

}  // extern "C"

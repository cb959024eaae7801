/* The sort backend of IN_NW_STACK. */
#include "cs/sort/cs_sort_backend.h"
#include "in/in_private.h"
#include "in/nw/in_nw_stack.h"

namespace {

csSortBackend *backend = nullptr;

pbObj *tryCreateFunc(pbObj *, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    auto opt = pb::adopt(optionalConfig ? inNwOptionsRestore(optionalConfig) : inNwOptionsCreate());
    return inNwStackObj(inNwStackCreate(opt.get(), optionalAnchor));
}

pbStore *configFunc(pbObj *, pbObj *object, PB_BOOL, PB_BOOL)
{
    auto opt = pb::adopt(inNwStackOptions(inNwStackFrom(object)));
    return inNwOptionsStore(opt.get());
}

void setConfigFunc(pbObj *, pbObj *object, pbStore *config)
{
    PB_ASSERT(config);
    auto opt = pb::adopt(inNwOptionsRestore(config));
    inNwStackSetOptions(inNwStackFrom(object), opt.get());
}

pbStore *normalizeConfigFunc(pbObj *, pbStore *config, PB_BOOL, PB_BOOL)
{
    PB_ASSERT(config);
    auto opt = pb::adopt(inNwOptionsRestore(config));
    return inNwOptionsStore(opt.get());
}

void traceCompleteAnchorFunc(pbObj *, pbObj *object, trAnchor *anchor)
{
    inNwStackTraceCompleteAnchor(inNwStackFrom(object), anchor);
}

}  // namespace

extern "C" {

void in___NwStackCsStartup(void)
{
    backend = csSortBackendCreate(inNwStackSort(), tryCreateFunc, configFunc, setConfigFunc, normalizeConfigFunc,
                                  nullptr, traceCompleteAnchorFunc, nullptr);
}

void in___NwStackCsShutdown(void) { pb::replace(&backend, nullptr); }

}  // extern "C"

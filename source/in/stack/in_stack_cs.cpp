/* The sort backend of IN_STACK: a stack's configuration is the store form of its options. */
#include "cs/sort/cs_sort_backend.h"
#include "in/in_private.h"
#include "in/stack/in_stack.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

csSortBackend *stackBackend = nullptr;

pbObj *stackTryCreateFunc(pbObj *, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    auto options = pb::adopt(optionalConfig ? inOptionsRestore(optionalConfig) : inOptionsCreate());
    return inStackObj(inStackCreate(options.get(), optionalAnchor));
}

pbStore *stackConfigFunc(pbObj *, pbObj *object, PB_BOOL full, PB_BOOL)
{
    auto options = pb::adopt(inStackOptions(inStackFrom(object)));
    return inOptionsStore(options.get(), full);
}

void stackSetConfigFunc(pbObj *, pbObj *object, pbStore *config)
{
    PB_ASSERT(config);
    auto options = pb::adopt(inOptionsRestore(config));
    inStackSetOptions(inStackFrom(object), options.get());
}

pbStore *stackNormalizeConfigFunc(pbObj *, pbStore *config, PB_BOOL full, PB_BOOL)
{
    PB_ASSERT(config);
    auto options = pb::adopt(inOptionsRestore(config));
    return inOptionsStore(options.get(), full);
}

csStatus *stackStatusFunc(pbObj *, pbObj *object) { return inStackCsStatus(inStackFrom(object)); }

void stackTraceCompleteAnchorFunc(pbObj *, pbObj *object, trAnchor *anchor)
{
    inStackTraceCompleteAnchor(inStackFrom(object), anchor);
}

}  // namespace

extern "C" {

void in___StackCsStartup(void)
{
    stackBackend = csSortBackendCreate(inStackSort(), stackTryCreateFunc, stackConfigFunc, stackSetConfigFunc,
                                       stackNormalizeConfigFunc, stackStatusFunc, stackTraceCompleteAnchorFunc,
                                       nullptr);
}

void in___StackCsShutdown(void)
{
    csSortBackendRelease(stackBackend);
    stackBackend = nullptr;
}

}  // extern "C"

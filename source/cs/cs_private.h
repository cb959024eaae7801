/* What the files of the cs library share and nothing outside it may bind to: the hooks of the
   module's components, in start-up order, and the marker a released module-wide reference holds. */
#pragma once

#include <stdint.h>

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component of the module, in start-up order (pb_component.h): SHUTDOWN stops in the
   module's shutdown hook, WAIT in its shutdown-wait hook; the object table alone halts. */
#define CS___MODULE_COMPONENTS(X)                                                                  \
    X(ModuleTrStream, WAIT) X(StatusReporter, WAIT) X(ModuleStatusReporter, SHUTDOWN)              \
    X(ModuleRegion, WAIT) X(ModuleOptions, SHUTDOWN) X(StatusItemType, WAIT)                       \
    X(ConditionRulesetOperator, WAIT) X(ConditionRuleOperator, WAIT) X(SchedulerInterval, WAIT)    \
    X(SchedulerScheduleFlags, WAIT) X(WrappedMode, WAIT) X(Update, SHUTDOWN)                       \
    X(UpdateObject, SHUTDOWN) X(ObjectTable, HALT_SHUTDOWN) X(SortTable, SHUTDOWN)                 \
    X(ModuleTable, SHUTDOWN) X(UpdateTable, SHUTDOWN) X(ControlTerminateDb, SHUTDOWN)              \
    X(Config, SHUTDOWN) X(StartupComplete, SHUTDOWN) X(ConditionCs, SHUTDOWN)                      \
    X(WrappedCs, SHUTDOWN) X(StubCs, SHUTDOWN) X(ModuleCs, SHUTDOWN) X(SchedulerCs, SHUTDOWN)      \
    X(Update20000101, SHUTDOWN) X(Update20240402, SHUTDOWN)

#define CS___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(cs, name, phase)

PB_EXTERN_C_BEGIN
CS___MODULE_COMPONENTS(CS___COMPONENT_HOOKS)
PB_EXTERN_C_END

/* What a module-wide reference holds after its shutdown: any later use crashes at once. */
template <class T>
inline T *cs___Invalid()
{
    return reinterpret_cast<T *>(~(uintptr_t)0);
}

#ifdef __cplusplus
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace cs {

/* The string of a name given as UTF-8 or wide text, for the Cstr and Wcstr forms. */
inline pb::Ref<pbString> nameFromCstr(const char *name, PB_INT length)
{
    PB_ASSERT(name);
    return pb::adopt(pbStringCreateFromCstr(name, length));
}

inline pb::Ref<pbString> nameFromWcstr(const PB_CHAR *name, PB_INT length)
{
    PB_ASSERT(name);
    return pb::adopt(pbStringCreateFromWcstr(name, length));
}

}  // namespace cs
#endif

/* What the files of the pb library share and nothing outside it may bind to: the start-up and
   shutdown hooks of the runtime's components, which pb_runtime.cpp runs in the order of this list.
   Hidden, the hooks bind inside the library when it is linked: none is exported, and a definition
   in a program or another library is never called. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h). The runtime stops them backwards, in its
   one stop, except that the tag components stop in their start-up order, after RuntimePlatform. */
#define PB___RUNTIME_COMPONENTS(X)                                                                 \
    X(RuntimeVersion, SHUTDOWN) X(Mem, SHUTDOWN) X(Unique, SHUTDOWN) X(Timestamp, SHUTDOWN)        \
    X(Obj, SHUTDOWN) X(StackTrace, SHUTDOWN) X(ExecEncapsulate, SHUTDOWN) X(String, SHUTDOWN)      \
    X(Buffer, SHUTDOWN) X(Vector, SHUTDOWN) X(Dict, SHUTDOWN) X(Generation, SHUTDOWN)              \
    X(FormatFlags, SHUTDOWN) X(Format, SHUTDOWN) X(BoxedNull, SHUTDOWN) X(BoxedBool, SHUTDOWN)     \
    X(StoreHints, SHUTDOWN) X(StoreValueHints, SHUTDOWN) X(StoreValue, SHUTDOWN)                   \
    X(StoreEncoding, SHUTDOWN) X(Store, SHUTDOWN) X(StoreDecodeErrorCode, SHUTDOWN)                \
    X(Time, SHUTDOWN) X(Timezone, SHUTDOWN) X(Random, SHUTDOWN) X(RuntimeFlags, SHUTDOWN)          \
    X(RuntimePath, SHUTDOWN) X(RuntimeOs, SHUTDOWN) X(RuntimeHardware, SHUTDOWN)                   \
    X(RuntimeVariant, SHUTDOWN) X(UnicodeNormalForm, SHUTDOWN) X(UnicodeGenc, SHUTDOWN)            \
    X(UnicodeCccv, SHUTDOWN) X(UnicodeCdmt, SHUTDOWN) X(UnicodeScript, SHUTDOWN)                   \
    X(CharsetFlags, SHUTDOWN) X(Charset, SHUTDOWN) X(PathFlags, SHUTDOWN)                          \
    X(PathDirectoryListFlags, SHUTDOWN) X(Path, SHUTDOWN) X(HeaderDecodeErrorCode, SHUTDOWN)       \
    X(MessageLevel, SHUTDOWN) X(NlfFlags, SHUTDOWN) X(RuntimeComputerName, SHUTDOWN)               \
    X(RuntimeComputerInfo, SHUTDOWN) X(RuntimeUserInformation, SHUTDOWN) X(JsonFlags, SHUTDOWN)    \
    X(JsonType, SHUTDOWN) X(JsonDecodeErrorCode, SHUTDOWN) X(JsonValue, SHUTDOWN)                  \
    X(JsonOptions, SHUTDOWN) X(TagColor, SHUTDOWN_IN_ORDER) X(TagMatchType, SHUTDOWN_IN_ORDER)     \
    X(TagRewriteOperationType, SHUTDOWN_IN_ORDER) X(TagSet, SHUTDOWN_IN_ORDER)                     \
    X(RuntimePlatform, SHUTDOWN) X(Abort, SHUTDOWN) X(ThreadPriority, SHUTDOWN)                    \
    X(Thread, SHUTDOWN) X(Timer, SHUTDOWN) X(ProcessSystemMode, SHUTDOWN)                          \
    X(ProcessPriority, SHUTDOWN) X(ProcessStatisticsFlags, SHUTDOWN)                               \
    X(ProcessStatisticsDb, SHUTDOWN) X(ProcessSystem, SHUTDOWN) X(RuntimeSessions, SHUTDOWN)

#define PB___RUNTIME_COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(pb, name, phase)

PB_EXTERN_C_BEGIN

PB___RUNTIME_COMPONENTS(PB___RUNTIME_COMPONENT_HOOKS)

/* Wakes the timer thread to look at its tables again (the clock's test hook moved the clock). */
PB___HIDDEN void pb___TimerWake(void);

/* The application's texts, which the version component's start-up copies (the caller's stay its
   own). */
PB___HIDDEN void pb___RuntimeVersionSetApplication(const char *applicationIdentifier,
                                                   const char *applicationFriendlyName,
                                                   const char *applicationVersion);

PB_EXTERN_C_END

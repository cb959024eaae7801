/* Thread priority names, kept in an enumeration table that the start-up hook builds. */
#include "pb/exec/pb_thread_priority.h"

#include "pb/base/pb_enum.h"

namespace {
pbEnum *pb___ThreadPriorityEnum = nullptr;
}

extern "C" {

void pb___ThreadPriorityStartup(void)
{
    pb___ThreadPriorityEnum = pbEnumCreate();
    PB___ENUM_SET_ENUMERANT(pb___ThreadPriorityEnum, PB_THREAD_PRIORITY_IDLE);
    PB___ENUM_SET_ENUMERANT(pb___ThreadPriorityEnum, PB_THREAD_PRIORITY_LOWEST);
    PB___ENUM_SET_ENUMERANT(pb___ThreadPriorityEnum, PB_THREAD_PRIORITY_LOW);
    PB___ENUM_SET_ENUMERANT(pb___ThreadPriorityEnum, PB_THREAD_PRIORITY_NORMAL);
    PB___ENUM_SET_ENUMERANT(pb___ThreadPriorityEnum, PB_THREAD_PRIORITY_HIGH);
    PB___ENUM_SET_ENUMERANT(pb___ThreadPriorityEnum, PB_THREAD_PRIORITY_HIGHEST);
    PB___ENUM_SET_ENUMERANT(pb___ThreadPriorityEnum, PB_THREAD_PRIORITY_CRITICAL);
}

void pb___ThreadPriorityShutdown(void)
{
    pbEnumRelease(pb___ThreadPriorityEnum);
    pb___ThreadPriorityEnum = nullptr;
}

PB_INT pbThreadPriorityFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbEnumParse(pb___ThreadPriorityEnum, pbs);
}

pbString *pbThreadPriorityToString(PB_INT prio)
{
    PB_ASSERT(PB_THREAD_PRIORITY_OK( prio ));
    return pbEnumGenerate(pb___ThreadPriorityEnum, prio);
}

}  // extern "C"

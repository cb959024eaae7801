/* Thread priority names. */
#include "pb/exec/pb_thread_priority.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Pairs each thread priority with its enumerant name in one constant table, which serves the
// conversions in both directions.
constexpr pb::NamedValue kThreadPriorities[] = {
    PB_NAMED(PB_THREAD_PRIORITY_IDLE),    PB_NAMED(PB_THREAD_PRIORITY_LOWEST),  PB_NAMED(PB_THREAD_PRIORITY_LOW),
    PB_NAMED(PB_THREAD_PRIORITY_NORMAL),  PB_NAMED(PB_THREAD_PRIORITY_HIGH),    PB_NAMED(PB_THREAD_PRIORITY_HIGHEST),
    PB_NAMED(PB_THREAD_PRIORITY_CRITICAL),
};

}  // namespace

// A level added above 6 also needs a wider PB_THREAD_PRIORITY_OK and a new divisor in
// initRealtimeAttributes.
PB_ENUM_DEFINE(pbThreadPriority, pb___ThreadPriority, kThreadPriorities, PB_THREAD_PRIORITY_OK, prio);

/* The schedule flags: one table of names; normalisation and the text form come with it. */
#include "cs/scheduler/cs_scheduler_schedule_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "cs/cs_private.h"

constexpr pb::NamedValue kSchedulerScheduleFlags[] = {PB_NAMED(CS_SCHEDULER_SCHEDULE_FLAG_FORCE)};
PB_FLAGSET_DEFINE(csSchedulerScheduleFlags, cs___SchedulerScheduleFlags, kSchedulerScheduleFlags, nullptr);

/* The enumeration IN_QOS_WINDOWS_TRAFFIC_TYPE. */
#include "in/qos/in_qos_windows_traffic_type.h"

#include "in/in_private.h"
#include "pb/base/pb_enum.h"

namespace {
// One table serves both directions, number to name and name to number, through the functions
// generated below; a new traffic type needs an entry here and a higher upper bound in
// IN_QOS_WINDOWS_TRAFFIC_TYPE_OK.
constexpr pb::NamedValue kQosWindowsTrafficTypeTable[] = {
    PB_NAMED(IN_QOS_WINDOWS_TRAFFIC_TYPE_BEST_EFFORT),
    PB_NAMED(IN_QOS_WINDOWS_TRAFFIC_TYPE_BACKGROUND),
    PB_NAMED(IN_QOS_WINDOWS_TRAFFIC_TYPE_EXCELLENT_EFFORT),
    PB_NAMED(IN_QOS_WINDOWS_TRAFFIC_TYPE_AUDIO_VIDEO),
    PB_NAMED(IN_QOS_WINDOWS_TRAFFIC_TYPE_VOICE),
    PB_NAMED(IN_QOS_WINDOWS_TRAFFIC_TYPE_CONTROL)};
}

PB_ENUM_DEFINE(inQosWindowsTrafficType, in___QosWindowsTrafficType, kQosWindowsTrafficTypeTable, IN_QOS_WINDOWS_TRAFFIC_TYPE_OK, value);

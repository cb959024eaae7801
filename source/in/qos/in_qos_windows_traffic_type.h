/* The traffic types of the Windows QoS interface: stored and compared, applied by nothing here. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IN_QOS_WINDOWS_TRAFFIC_TYPE_BEST_EFFORT ((PB_INT)0)
#define IN_QOS_WINDOWS_TRAFFIC_TYPE_BACKGROUND ((PB_INT)1)
#define IN_QOS_WINDOWS_TRAFFIC_TYPE_EXCELLENT_EFFORT ((PB_INT)2)
#define IN_QOS_WINDOWS_TRAFFIC_TYPE_AUDIO_VIDEO ((PB_INT)3)
#define IN_QOS_WINDOWS_TRAFFIC_TYPE_VOICE ((PB_INT)4)
#define IN_QOS_WINDOWS_TRAFFIC_TYPE_CONTROL ((PB_INT)5)

#define IN_QOS_WINDOWS_TRAFFIC_TYPE_OK(v) ((v) >= 0 && (v) <= IN_QOS_WINDOWS_TRAFFIC_TYPE_CONTROL)

/* The name of a value (asserts IN_QOS_WINDOWS_TRAFFIC_TYPE_OK); the value a name or number names, or -1. */
pbString *inQosWindowsTrafficTypeToString(PB_INT value);
PB_INT inQosWindowsTrafficTypeFromString(pbString *pbs);

PB_EXTERN_C_END

/* The QoS presets from which TOS, priority code point and traffic type are derived. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IN_QOS_DEFAULTS_NONE ((PB_INT)0)
#define IN_QOS_DEFAULTS_IPC ((PB_INT)1)
#define IN_QOS_DEFAULTS_VOICE ((PB_INT)2)
#define IN_QOS_DEFAULTS_SIGNALING ((PB_INT)3)

#define IN_QOS_DEFAULTS_OK(v) ((v) >= 0 && (v) <= IN_QOS_DEFAULTS_SIGNALING)

/* The name of a value (asserts IN_QOS_DEFAULTS_OK); the value a name or number names, or -1. */
pbString *inQosDefaultsToString(PB_INT value);
PB_INT inQosDefaultsFromString(pbString *pbs);

PB_EXTERN_C_END

/* The IEEE 802.1p priority code points. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IN_QOS_LAYER2_PCP_BEST_EFFORT ((PB_INT)0)
#define IN_QOS_LAYER2_PCP_BACKGROUND ((PB_INT)1)
#define IN_QOS_LAYER2_PCP_EXCELLENT_EFFORT ((PB_INT)2)
#define IN_QOS_LAYER2_PCP_CRITICAL_APPLICATIONS ((PB_INT)3)
#define IN_QOS_LAYER2_PCP_VIDEO ((PB_INT)4)
#define IN_QOS_LAYER2_PCP_VOICE ((PB_INT)5)
#define IN_QOS_LAYER2_PCP_INTERNETWORK_CONTROL ((PB_INT)6)
#define IN_QOS_LAYER2_PCP_NETWORK_CONTROL ((PB_INT)7)

#define IN_QOS_LAYER2_PCP_OK(v) ((v) >= 0 && (v) <= IN_QOS_LAYER2_PCP_NETWORK_CONTROL)

/* The name of a value (asserts IN_QOS_LAYER2_PCP_OK); the value a name or number names, or -1. */
pbString *inQosLayer2PcpToString(PB_INT value);
PB_INT inQosLayer2PcpFromString(pbString *pbs);

PB_EXTERN_C_END

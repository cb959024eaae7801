/* inQosOptions: the quality-of-service settings channels apply to their sockets, a preset and three
   values derived from it unless set; a copy-on-write value with a store form, compared by value. */
#pragma once

#include "in/qos/in_qos_defaults.h"
#include "in/qos/in_qos_layer2_pcp.h"
#include "in/qos/in_qos_windows_traffic_type.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inQosOptions inQosOptions;

inQosOptions *inQosOptionsCreate(void);
inQosOptions *inQosOptionsCreateFrom(inQosOptions *source);

pbStore *inQosOptionsStore(inQosOptions *options, PB_BOOL full);
/* Values that do not parse are skipped; explicit values win over the preset. */
inQosOptions *inQosOptionsRestore(pbStore *store);

/* Setting the preset re-derives the values still marked derived. */
PB_INT inQosOptionsDefaults(inQosOptions *options);
void inQosOptionsSetDefaults(inQosOptions **options, PB_INT defaults);

PB_INT inQosOptionsLayer3Tos(inQosOptions *options);
void inQosOptionsSetLayer3Tos(inQosOptions **options, uint8_t tos);
PB_BOOL inQosOptionsLayer3TosDefault(inQosOptions *options);
void inQosOptionsSetLayer3TosDefault(inQosOptions **options);

PB_INT inQosOptionsLayer2Pcp(inQosOptions *options);
void inQosOptionsSetLayer2Pcp(inQosOptions **options, PB_INT pcp);
PB_BOOL inQosOptionsLayer2PcpDefault(inQosOptions *options);
void inQosOptionsSetLayer2PcpDefault(inQosOptions **options);

PB_INT inQosOptionsWindowsTrafficType(inQosOptions *options);
void inQosOptionsSetWindowsTrafficType(inQosOptions **options, PB_INT trafficType);
PB_BOOL inQosOptionsWindowsTrafficTypeDefault(inQosOptions *options);
void inQosOptionsSetWindowsTrafficTypeDefault(inQosOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_QOS_OPTIONS, inQosOptions, inQosOptions);

/* inUdpOptions: what a stack's UDP sockets use, the port range; a copy-on-write value with a store
   form. */
#pragma once

#include "in/udp/in_udp_port_range.h"

PB_EXTERN_C_BEGIN

typedef struct inUdpOptions inUdpOptions;

inUdpOptions *inUdpOptionsCreate(void);
inUdpOptions *inUdpOptionsCreateFrom(inUdpOptions *source);

/* "portRange" when set, nothing else. */
pbStore *inUdpOptionsStore(inUdpOptions *options);
inUdpOptions *inUdpOptionsRestore(pbStore *store);

inUdpPortRange *inUdpOptionsPortRange(inUdpOptions *options);
PB_BOOL inUdpOptionsHasPortRange(inUdpOptions *options);
void inUdpOptionsSetPortRange(inUdpOptions **options, inUdpPortRange *range);
void inUdpOptionsDelPortRange(inUdpOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_OPTIONS, inUdpOptions, inUdpOptions);

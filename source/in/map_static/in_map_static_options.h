/* inMapStaticOptions: the configuration of a static map stack: a host whose address takes the
   place of a channel's local address, and ordered TCP and UDP port mappings. A value: copy on
   write, compared as distinct objects. */
#pragma once

#include "in/map_static/in_map_static_tcp_port_mapping.h"
#include "in/map_static/in_map_static_udp_port_mapping.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStaticOptions inMapStaticOptions;

/* No host, both lists empty. */
inMapStaticOptions *inMapStaticOptionsCreate(void);
inMapStaticOptions *inMapStaticOptionsCreateFrom(inMapStaticOptions *source);

/* "host" when set; both lists always, also when empty. */
pbStore *inMapStaticOptionsStore(inMapStaticOptions *options);
/* Never fails: what does not restore is left out. */
inMapStaticOptions *inMapStaticOptionsRestore(pbStore *store);

pbString *inMapStaticOptionsHost(inMapStaticOptions *options);
PB_BOOL inMapStaticOptionsHasHost(inMapStaticOptions *options);
/* A domain name that passes inDnsIdnaDomainNameOk or the text of an IP address. */
void inMapStaticOptionsSetHost(inMapStaticOptions **options, pbString *host);
void inMapStaticOptionsDelHost(inMapStaticOptions **options);

PB_INT inMapStaticOptionsTcpPortMappingsLength(inMapStaticOptions *options);
pbVector *inMapStaticOptionsTcpPortMappingsVector(inMapStaticOptions *options);
/* The vector must hold TCP port mappings only. */
void inMapStaticOptionsSetTcpPortMappingsVector(inMapStaticOptions **options, pbVector *vec);
void inMapStaticOptionsClearTcpPortMappings(inMapStaticOptions **options);
inMapStaticTcpPortMapping *inMapStaticOptionsTcpPortMappingAt(inMapStaticOptions *options, PB_INT idx);
void inMapStaticOptionsSetTcpPortMappingAt(inMapStaticOptions **options, PB_INT idx, inMapStaticTcpPortMapping *mapping);
void inMapStaticOptionsDelTcpPortMappingAt(inMapStaticOptions **options, PB_INT idx);
void inMapStaticOptionsAppendTcpPortMapping(inMapStaticOptions **options, inMapStaticTcpPortMapping *mapping);
void inMapStaticOptionsPrependTcpPortMapping(inMapStaticOptions **options, inMapStaticTcpPortMapping *mapping);
void inMapStaticOptionsInsertTcpPortMapping(inMapStaticOptions **options, PB_INT idx, inMapStaticTcpPortMapping *mapping);

PB_INT inMapStaticOptionsUdpPortMappingsLength(inMapStaticOptions *options);
pbVector *inMapStaticOptionsUdpPortMappingsVector(inMapStaticOptions *options);
/* The vector must hold UDP port mappings only. */
void inMapStaticOptionsSetUdpPortMappingsVector(inMapStaticOptions **options, pbVector *vec);
void inMapStaticOptionsClearUdpPortMappings(inMapStaticOptions **options);
inMapStaticUdpPortMapping *inMapStaticOptionsUdpPortMappingAt(inMapStaticOptions *options, PB_INT idx);
void inMapStaticOptionsSetUdpPortMappingAt(inMapStaticOptions **options, PB_INT idx, inMapStaticUdpPortMapping *mapping);
void inMapStaticOptionsDelUdpPortMappingAt(inMapStaticOptions **options, PB_INT idx);
void inMapStaticOptionsAppendUdpPortMapping(inMapStaticOptions **options, inMapStaticUdpPortMapping *mapping);
void inMapStaticOptionsPrependUdpPortMapping(inMapStaticOptions **options, inMapStaticUdpPortMapping *mapping);
void inMapStaticOptionsInsertUdpPortMapping(inMapStaticOptions **options, PB_INT idx, inMapStaticUdpPortMapping *mapping);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STATIC_OPTIONS, inMapStaticOptions, inMapStaticOptions);

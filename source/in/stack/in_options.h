/* inOptions: the configuration of an IP stack (interface, network, address version or fixed address
   it may use, loopback confinement) with its nested DNS, TCP and UDP options; a copy-on-write value
   with a store form. */
#pragma once

#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/base/in_network.h"
#include "in/dns/in_dns_options.h"
#include "in/tcp/in_tcp_options.h"
#include "in/udp/in_udp_options.h"

PB_EXTERN_C_BEGIN

typedef struct inOptions inOptions;

inOptions *inOptionsCreate(void);
inOptions *inOptionsCreateFrom(inOptions *source);

pbStore *inOptionsStore(inOptions *options, PB_BOOL full);
/* Values that do not parse are skipped; a nested store present counts as set. */
inOptions *inOptionsRestore(pbStore *store);

PB_INT inOptionsFlags(inOptions *options);
void inOptionsSetFlags(inOptions **options, PB_INT flags);

pbString *inOptionsInterface(inOptions *options);
PB_BOOL inOptionsHasInterface(inOptions *options);
void inOptionsSetInterface(inOptions **options, pbString *identifier);
void inOptionsDelInterface(inOptions **options);

inNetwork *inOptionsNetwork(inOptions *options);
PB_BOOL inOptionsHasNetwork(inOptions *options);
void inOptionsSetNetwork(inOptions **options, inNetwork *network);
void inOptionsDelNetwork(inOptions **options);

/* -1 when not set. */
PB_INT inOptionsAddressVersion(inOptions *options);
PB_BOOL inOptionsHasAddressVersion(inOptions *options);
void inOptionsSetAddressVersion(inOptions **options, PB_INT version);
void inOptionsDelAddressVersion(inOptions **options);

inAddress *inOptionsAddress(inOptions *options);
PB_BOOL inOptionsHasAddress(inOptions *options);
void inOptionsSetAddress(inOptions **options, inAddress *address);
void inOptionsDelAddress(inOptions **options);

inDnsOptions *inOptionsDnsOptions(inOptions *options);
void inOptionsSetDnsOptions(inOptions **options, inDnsOptions *dnsOptions);
PB_BOOL inOptionsDnsOptionsDefault(inOptions *options);
void inOptionsSetDnsOptionsDefault(inOptions **options);

inTcpOptions *inOptionsTcpOptions(inOptions *options);
void inOptionsSetTcpOptions(inOptions **options, inTcpOptions *tcpOptions);
PB_BOOL inOptionsTcpOptionsDefault(inOptions *options);
void inOptionsSetTcpOptionsDefault(inOptions **options);

inUdpOptions *inOptionsUdpOptions(inOptions *options);
void inOptionsSetUdpOptions(inOptions **options, inUdpOptions *udpOptions);
PB_BOOL inOptionsUdpOptionsDefault(inOptions *options);
void inOptionsSetUdpOptionsDefault(inOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_OPTIONS, inOptions, inOptions);

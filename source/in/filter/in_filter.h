/* inFilter: decides whether a remote IP address is allowed, from an allow-list built from its
   options' entries (literals, names and SRV services resolved on the stack it follows). A filter
   allows only what it lists; an object without a filter allows everything. */
#pragma once

#include "in/filter/in_filter_options.h"
#include "in/tcp/in_tcp_address.h"
#include "in/udp/in_udp_address.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inFilter inFilter;

inFilter *inFilterCreate(struct inFilterOptions *options, trAnchor *optionalAnchor);
struct inFilterOptions *inFilterOptions(inFilter *filter);
void inFilterSetOptions(inFilter *filter, struct inFilterOptions *options);

PB_BOOL inFilterCheck(inFilter *filter, inAddress *address);
/* The port plays no part. */
PB_BOOL inFilterCheckTcpAddress(inFilter *filter, inTcpAddress *tcpAddress);
PB_BOOL inFilterCheckUdpAddress(inFilter *filter, inUdpAddress *udpAddress);

void inFilterTraceCompleteAnchor(inFilter *filter, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_FILTER, inFilter, inFilter);

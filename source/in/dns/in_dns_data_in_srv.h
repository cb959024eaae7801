/* inDnsDataInSrv: the data of an SRV record (class IN): priority, weight, port and an optional
   target name; a copy-on-write value with its own order and text. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsDataInSrv inDnsDataInSrv;

#define IN_DNS_DATA_IN_SRV_NUMBER_OK(value) ((value) >= 0 && (value) <= 65535)

inDnsDataInSrv *inDnsDataInSrvCreate(PB_INT priority, PB_INT weight, PB_INT port, pbString *optionalTarget);
inDnsDataInSrv *inDnsDataInSrvCreateFrom(inDnsDataInSrv *source);

PB_INT inDnsDataInSrvPriority(inDnsDataInSrv *srv);
PB_INT inDnsDataInSrvWeight(inDnsDataInSrv *srv);
PB_INT inDnsDataInSrvPort(inDnsDataInSrv *srv);
pbString *inDnsDataInSrvTarget(inDnsDataInSrv *srv);
PB_BOOL inDnsDataInSrvHasTarget(inDnsDataInSrv *srv);

void inDnsDataInSrvSetPriority(inDnsDataInSrv **srv, PB_INT priority);
void inDnsDataInSrvSetWeight(inDnsDataInSrv **srv, PB_INT weight);
void inDnsDataInSrvSetPort(inDnsDataInSrv **srv, PB_INT port);
void inDnsDataInSrvSetTarget(inDnsDataInSrv **srv, pbString *target);
void inDnsDataInSrvDelTarget(inDnsDataInSrv **srv);

/* The records of vec (SRV only) in the order a client tries them: ascending priority, within one
   a weighted draw, records of weight 0 last in random order. vec is not changed. */
pbVector *inDnsDataInSrvVectorOrder(pbVector *vec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_DATA_IN_SRV, inDnsDataInSrv, inDnsDataInSrv);

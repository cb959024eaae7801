/* inDnsDataMx: the data of an MX record, a preference and the exchange's name; a copy-on-write
   value compared by identity. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsDataMx inDnsDataMx;

#define IN_DNS_DATA_MX_PREFERENCE_OK(value) ((value) >= 0 && (value) <= 65535)

inDnsDataMx *inDnsDataMxCreate(PB_INT preference, pbString *exchange);
inDnsDataMx *inDnsDataMxCreateFrom(inDnsDataMx *source);

PB_INT inDnsDataMxPreference(inDnsDataMx *mx);
pbString *inDnsDataMxExchange(inDnsDataMx *mx);
void inDnsDataMxSetPreference(inDnsDataMx **mx, PB_INT preference);
void inDnsDataMxSetExchange(inDnsDataMx **mx, pbString *exchange);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_DATA_MX, inDnsDataMx, inDnsDataMx);

/* inDnsDataSoa: the data of an SOA record, the zone's primary server and mailbox names and its
   five numbers; a copy-on-write value compared by identity. */
#pragma once

#include "pb/base/pb_string.h"

/* Declares the SOA value with a reader and a setter for each of its seven fields. Readers take the
   object itself; setters take the address of the caller's pointer, because a copy-on-write edit
   may put a different object there. */
PB_EXTERN_C_BEGIN

typedef struct inDnsDataSoa inDnsDataSoa;

/* Signed 32-bit range, so 2147483648 fails. The lower bound is a subtraction because 2147483648
   does not fit a 32-bit int and so could not simply be negated. */
#define IN_DNS_DATA_SOA_SERIAL_OK(value) ((value) >= -2147483647 - 1 && (value) <= 2147483647)
/* Zero passes. The argument is evaluated twice here and above, so it must have no side effects. */
#define IN_DNS_DATA_SOA_TIME_OK(value) ((value) >= 0 && (value) <= 2147483647)

inDnsDataSoa *inDnsDataSoaCreate(pbString *mname, pbString *rname, PB_INT serial, PB_INT refresh, PB_INT retry,
                                 PB_INT expire, PB_INT minimum);
inDnsDataSoa *inDnsDataSoaCreateFrom(inDnsDataSoa *source);

pbString *inDnsDataSoaMname(inDnsDataSoa *soa);
pbString *inDnsDataSoaRname(inDnsDataSoa *soa);
PB_INT inDnsDataSoaSerial(inDnsDataSoa *soa);
PB_INT inDnsDataSoaRefresh(inDnsDataSoa *soa);
PB_INT inDnsDataSoaRetry(inDnsDataSoa *soa);
PB_INT inDnsDataSoaExpire(inDnsDataSoa *soa);
PB_INT inDnsDataSoaMinimum(inDnsDataSoa *soa);

void inDnsDataSoaSetMname(inDnsDataSoa **soa, pbString *mname);
void inDnsDataSoaSetRname(inDnsDataSoa **soa, pbString *rname);
void inDnsDataSoaSetSerial(inDnsDataSoa **soa, PB_INT serial);
void inDnsDataSoaSetRefresh(inDnsDataSoa **soa, PB_INT refresh);
void inDnsDataSoaSetRetry(inDnsDataSoa **soa, PB_INT retry);
void inDnsDataSoaSetExpire(inDnsDataSoa **soa, PB_INT expire);
void inDnsDataSoaSetMinimum(inDnsDataSoa **soa, PB_INT minimum);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_DATA_SOA, inDnsDataSoa, inDnsDataSoa);

/* inFilterEntry: one host of an address filter, an address literal or a domain name looked up
   directly or through SRV records under service prefixes; a copy-on-write value with a store form.
   Two entries are equal only when they are the same object. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

#define IN_FILTER_ENTRY_FLAG_ADDRESS ((PB_INT)1)
#define IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES ((PB_INT)2)
#define IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV ((PB_INT)4)

/* Flags keep only the three defined bits; names joined by '|', empty for none. */
PB_INT inFilterEntryFlagsNormalize(PB_INT flags);
PB_INT inFilterEntryFlagsFromString(pbString *pbs);
pbString *inFilterEntryFlagsToString(PB_INT flags);

typedef struct inFilterEntry inFilterEntry;

/* The host must be a domain name that passes inDnsIdnaDomainNameOk or an address literal. */
inFilterEntry *inFilterEntryCreate(pbString *host);
inFilterEntry *inFilterEntryCreateFrom(inFilterEntry *source);

pbStore *inFilterEntryStore(inFilterEntry *entry);
/* Null without a usable host; other members that do not parse are skipped. */
inFilterEntry *inFilterEntryTryRestore(pbStore *store);

pbString *inFilterEntryHost(inFilterEntry *entry);
void inFilterEntrySetHost(inFilterEntry **entry, pbString *host);

PB_INT inFilterEntryFlags(inFilterEntry *entry);
void inFilterEntrySetFlags(inFilterEntry **entry, PB_INT flags);

/* -1 when not set. */
PB_INT inFilterEntryAddressVersion(inFilterEntry *entry);
PB_BOOL inFilterEntryHasAddressVersion(inFilterEntry *entry);
void inFilterEntrySetAddressVersion(inFilterEntry **entry, PB_INT version);
void inFilterEntryDelAddressVersion(inFilterEntry **entry);

/* -1 when not set: the address must match exactly. */
PB_INT inFilterEntryAddressMatchingBits(inFilterEntry *entry);
PB_BOOL inFilterEntryHasAddressMatchingBits(inFilterEntry *entry);
void inFilterEntrySetAddressMatchingBits(inFilterEntry **entry, PB_INT bits);
void inFilterEntryDelAddressMatchingBits(inFilterEntry **entry);

/* Every prefix must pass inDnsIdnaDomainNameOk. */
PB_INT inFilterEntryDnsSrvPrefixesLength(inFilterEntry *entry);
pbVector *inFilterEntryDnsSrvPrefixesVector(inFilterEntry *entry);
pbString *inFilterEntryDnsSrvPrefixAt(inFilterEntry *entry, PB_INT index);
void inFilterEntrySetDnsSrvPrefixesVector(inFilterEntry **entry, pbVector *prefixes);
void inFilterEntryClearDnsSrvPrefixes(inFilterEntry **entry);
void inFilterEntrySetDnsSrvPrefixAt(inFilterEntry **entry, PB_INT index, pbString *prefix);
void inFilterEntryDelDnsSrvPrefixAt(inFilterEntry **entry, PB_INT index);
void inFilterEntryAppendDnsSrvPrefix(inFilterEntry **entry, pbString *prefix);
void inFilterEntryPrependDnsSrvPrefix(inFilterEntry **entry, pbString *prefix);
void inFilterEntryInsertDnsSrvPrefix(inFilterEntry **entry, PB_INT index, pbString *prefix);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_FILTER_ENTRY, inFilterEntry, inFilterEntry);

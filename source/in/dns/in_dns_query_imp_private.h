/* What the three query imps (addresses, domain names, SRV) share: their fields after the object
   header and the code behind their functions. A kind differs only in its names and its key and
   result sorts, which each kind's file checks before it calls in here. */
#pragma once

#include "in/dns/in_dns_options.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_vector.h"
#include "pb/sys/pb_lock.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace in::dns {

/* The names of one kind: its stream's title, the property of its key and of its result; index
   picks the strings made of them once at start-up. */
struct QueryKind {
    int index;
    const char *sortName;
    const char *keyProperty;
    const char *resultProperty;
};

inline constexpr QueryKind kAddressesKind = {0, "IN___DNS_QUERY_ADDRESSES_IMP", "inDnsDomainName", "inDnsAddresses"};
inline constexpr QueryKind kDomainNamesKind = {1, "IN___DNS_QUERY_DOMAIN_NAMES_IMP", "inDnsAddress",
                                               "inDnsDomainNames"};
inline constexpr QueryKind kSrvKind = {2, "IN___DNS_QUERY_SRV_IMP", "inDnsService", "inDnsSrvs"};
inline constexpr const QueryKind *kQueryKinds[] = {&kAddressesKind, &kDomainNamesKind, &kSrvKind};

/* Every imp's fields, in order. The lock guards the transition to ended, the result and the making
   of the error signal. Held by every pending look-up until it ends, so kept small: the lock is
   inline, and the error signal, which few callers watch, is made by the first who does. */
struct QueryImpFields {
    trStream *traceStream;
    pb___Lock lock;
    inDnsOptions *options;
    pbObj *key;
    pbSignal *endSignal;
    pbSignal *errorSignal;  // null until a signalable is added to it
    pbVector *result;
    /* Set (released) before the end signal is asserted; read without the lock. */
    int32_t error;
    /* Set with the error when the answer was that the name has no such records. */
    PB_BOOL notFound;
};

/* Fills the fields of a new imp (options and key checked by the caller), completes the optional
   anchor with its stream and sets the key's property from keyText. */
void queryImpInit(QueryImpFields *f, const QueryKind &kind, inDnsOptions *options, pbObj *key, pbString *keyText,
                  trAnchor *anchor);
void queryImpFree(QueryImpFields *f);

void queryImpTraceCompleteAnchor(QueryImpFields *f, trAnchor *anchor);
PB_BOOL queryImpEnd(QueryImpFields *f);
PB_BOOL queryImpError(QueryImpFields *f);
/* Whether the imp ended with an error that is an answer: no such name, or no records of the kind
   asked (a definite "no"). Other errors (no answer in time, a failing server, no server, a stack
   whose address changed) say nothing about the name. */
PB_BOOL queryImpNotFound(QueryImpFields *f);
void queryImpErrorAddSignalable(QueryImpFields *f, pbSignalable *signalable);
void queryImpErrorDelSignalable(QueryImpFields *f, pbSignalable *signalable);

/* The first end wins: both do nothing on an imp that has ended. vec holds only the kind's result
   sort (the caller asserted it). */
void queryImpEndSet(QueryImpFields *f, const QueryKind &kind, pbVector *vec);
void queryImpErrorSet(QueryImpFields *f, bool notFound = false);

/* The result vector (retained) or null, its length or 0, and the item at idx (retained; idx below
   the length). */
pbVector *queryImpResult(QueryImpFields *f);
PB_INT queryImpResultLength(QueryImpFields *f);
pbObj *queryImpResultAt(QueryImpFields *f, PB_INT idx);

}  // namespace in::dns

/* The TLS probe's options: the IP, TLS and X.509 stack options its private stacks are made from,
   and the server as an address, a host (an address in host form or a domain name) and a port. A
   copy-on-write value with a store form; options compare by identity. */
#pragma once

#include "cry/x509stack/cry_x509_stack_options.h"
#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

/* Without a typedef: miscProbeTlsOptions is also the accessor of a probe's options. */
struct miscProbeTlsOptions;

/* Default stack options, no server. */
struct miscProbeTlsOptions *miscProbeTlsOptionsCreate(void);
struct miscProbeTlsOptions *miscProbeTlsOptionsCreateFrom(struct miscProbeTlsOptions *source);

/* The three stack options always; the server's members when set. includePrivate decides whether a
   configured identity's private key is written. */
pbStore *miscProbeTlsOptionsStore(struct miscProbeTlsOptions *options, PB_BOOL full, PB_BOOL includePrivate);
/* Takes what is valid and ignores the rest; never fails. */
struct miscProbeTlsOptions *miscProbeTlsOptionsRestore(pbStore *store);

inOptions *miscProbeTlsOptionsInOptions(struct miscProbeTlsOptions *options);
struct insStackOptions *miscProbeTlsOptionsInsStackOptions(struct miscProbeTlsOptions *options);
struct cryX509StackOptions *miscProbeTlsOptionsCryX509StackOptions(struct miscProbeTlsOptions *options);
void miscProbeTlsOptionsSetInOptions(struct miscProbeTlsOptions **options, inOptions *inOptions);
void miscProbeTlsOptionsSetInsStackOptions(struct miscProbeTlsOptions **options,
                                           struct insStackOptions *insStackOptions);
void miscProbeTlsOptionsSetCryX509StackOptions(struct miscProbeTlsOptions **options,
                                               struct cryX509StackOptions *cryOptions);

inAddress *miscProbeTlsOptionsRemoteInAddress(struct miscProbeTlsOptions *options);
PB_BOOL miscProbeTlsOptionsHasRemoteInAddress(struct miscProbeTlsOptions *options);
void miscProbeTlsOptionsSetRemoteInAddress(struct miscProbeTlsOptions **options, inAddress *ina);
void miscProbeTlsOptionsDelRemoteInAddress(struct miscProbeTlsOptions **options);

/* host is an IP address in host form (dotted IPv4, bracketed IPv6) or a domain name that passes
   inDnsIdnaDomainNameOk. */
pbString *miscProbeTlsOptionsRemoteHost(struct miscProbeTlsOptions *options);
PB_BOOL miscProbeTlsOptionsHasRemoteHost(struct miscProbeTlsOptions *options);
void miscProbeTlsOptionsSetRemoteHost(struct miscProbeTlsOptions **options, pbString *host);
void miscProbeTlsOptionsDelRemoteHost(struct miscProbeTlsOptions **options);

/* -1 when absent. */
PB_INT miscProbeTlsOptionsRemotePort(struct miscProbeTlsOptions *options);
PB_BOOL miscProbeTlsOptionsHasRemotePort(struct miscProbeTlsOptions *options);
/* port 1..65535. */
void miscProbeTlsOptionsSetRemotePort(struct miscProbeTlsOptions **options, PB_INT port);
void miscProbeTlsOptionsDelRemotePort(struct miscProbeTlsOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_PROBE_TLS_OPTIONS, miscProbeTlsOptions, struct miscProbeTlsOptions);

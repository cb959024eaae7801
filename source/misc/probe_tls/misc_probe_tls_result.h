/* What a TLS probe learnt of the server: its certificate and the chain it presented, each absent
   when the handshake did not get that far. A copy-on-write value with a store form; results
   compare by identity. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

/* Without a typedef: miscProbeTlsResult is also the accessor of a probe's result. */
struct miscProbeTlsResult;

/* Empty. */
struct miscProbeTlsResult *miscProbeTlsResultCreate(void);
struct miscProbeTlsResult *miscProbeTlsResultCreateFrom(struct miscProbeTlsResult *source);

/* "peerCertificate" and "peerChain" when present; an empty result is an empty store. */
pbStore *miscProbeTlsResultStore(struct miscProbeTlsResult *result);
/* Never fails: a member that does not restore is left out. */
struct miscProbeTlsResult *miscProbeTlsResultRestore(pbStore *store);

cryX509Certificate *miscProbeTlsResultPeerCertificate(struct miscProbeTlsResult *result);
PB_BOOL miscProbeTlsResultHasPeerCertificate(struct miscProbeTlsResult *result);
void miscProbeTlsResultSetPeerCertificate(struct miscProbeTlsResult **result, cryX509Certificate *peerCertificate);
void miscProbeTlsResultDelPeerCertificate(struct miscProbeTlsResult **result);

cryX509Certificates *miscProbeTlsResultPeerChain(struct miscProbeTlsResult *result);
PB_BOOL miscProbeTlsResultHasPeerChain(struct miscProbeTlsResult *result);
void miscProbeTlsResultSetPeerChain(struct miscProbeTlsResult **result, cryX509Certificates *chain);
void miscProbeTlsResultDelPeerChain(struct miscProbeTlsResult **result);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_PROBE_TLS_RESULT, miscProbeTlsResult, struct miscProbeTlsResult);

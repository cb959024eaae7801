/* cry___X509SessionImp: what a session holds of its stack's commit, and the OpenSSL store. */
#pragma once

#include <openssl/types.h>

#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509/cry_x509_sans.h"
#include "cry/x509stack/cry_x509_session_internal.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "pb/base/pb_signal.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

typedef struct cry___X509SessionImp cry___X509SessionImp;
/* Retains every object, chains a signal of its own to each of the stack's change signals and
   takes an OpenSSL reference on the store. */
cry___X509SessionImp *cry___X509SessionImpCreate(struct cryX509StackOptions *options, cryX509Identity *optionalIdentity,
                                                 cryX509Certificates *trustedCertificates,
                                                 cryX509Sans *optionalTrustedSans, X509_STORE *x509Store,
                                                 pbSignal *identityChangedSignal, pbSignal *trustChangedSignal,
                                                 trAnchor *optionalAnchor);
/* Once, by the owner. */
void cry___X509SessionImpHalt(cry___X509SessionImp *imp);
void cry___X509SessionImpTraceCompleteAnchor(cry___X509SessionImp *imp, trAnchor *anchor);

PB_EXTERN_C_END

/* Read by the session's accessors; set once at creation. */
struct cry___X509SessionImp {
    pbObj obj;
    trStream *traceStream;
    struct cryX509StackOptions *options;
    cryX509Identity *identity;
    cryX509Certificates *trustedCertificates;
    cryX509Sans *trustedSans;
    pbSignal *stackIdentityChangedSignal;
    pbSignal *stackTrustChangedSignal;
    pbSignal *identityChangedSignal;
    pbSignal *trustChangedSignal;
    X509_STORE *intX509Store;
};

PB_TYPE_DECLARE(cry, CRY___X509_SESSION_IMP, cry___X509SessionImp, cry___X509SessionImp);

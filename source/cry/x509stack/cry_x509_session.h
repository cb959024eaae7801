/* cryX509Session: one committed state of an X.509 stack (options, identity, trusted certificates
   and SANs, and an OpenSSL store of those certificates), immutable. Its change signals tell its
   users once when the stack commits a new identity or trust, so that they take a new session. */
#pragma once

#include "cry/x509stack/cry_x509_stack.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Session cryX509Session;

/* Holds the stack, and so its process, for as long as it lives. */
cryX509Session *cryX509SessionCreate(cryX509Stack *stack, trAnchor *optionalAnchor);
void cryX509SessionTraceCompleteAnchor(cryX509Session *session, trAnchor *anchor);

cryX509Stack *cryX509SessionStack(cryX509Session *session);
struct cryX509StackOptions *cryX509SessionOptions(cryX509Session *session);
/* Null when the stack had none. */
cryX509Identity *cryX509SessionIdentity(cryX509Session *session);
PB_BOOL cryX509SessionHasIdentity(cryX509Session *session);
cryX509Certificates *cryX509SessionTrustedCertificates(cryX509Session *session);
/* Null only for a session not made by a stack. */
cryX509Sans *cryX509SessionTrustedSans(cryX509Session *session);

/* Whether the stack committed another identity since this session was made; and one-shot
   registration on that. */
PB_BOOL cryX509SessionIdentityChanged(cryX509Session *session);
void cryX509SessionIdentityChangedAddSignalable(cryX509Session *session, pbSignalable *signalable);
void cryX509SessionIdentityChangedDelSignalable(cryX509Session *session, pbSignalable *signalable);
/* The same for the trusted certificates and SANs. */
PB_BOOL cryX509SessionTrustChanged(cryX509Session *session);
void cryX509SessionTrustChangedAddSignalable(cryX509Session *session, pbSignalable *signalable);
void cryX509SessionTrustChangedDelSignalable(cryX509Session *session, pbSignalable *signalable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_SESSION, cryX509Session, cryX509Session);

/* The internal functions of cry_x509_session.h that other libraries bind: the session's OpenSSL
   store, which the TLS and DTLS contexts check peers against. */
#pragma once

#include <openssl/types.h>

#include "cry/x509stack/cry_x509_session.h"

PB_EXTERN_C_BEGIN

/* The session's store of its trusted certificates, borrowed: valid while the caller holds the
   session; one who keeps it longer takes an OpenSSL reference of its own. Only read it. */
X509_STORE *cry___X509SessionPeekOpensslX509Store(struct cryX509Session *session);

PB_EXTERN_C_END

/* cryX509Identity: what a party presents in TLS or DTLS: a private key, its certificate and the
   extra certificates that complete its chain (issuer of the certificate first). Key and
   certificate are optional and need not pair. Copy on write. */
#pragma once

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Identity cryX509Identity;

/* No key, no certificate, no extra certificates. */
cryX509Identity *cryX509IdentityCreate(void);
cryX509Identity *cryX509IdentityCreateFrom(cryX509Identity *source);

/* Null when absent. */
cryPkeyPrivate *cryX509IdentityPrivateKey(cryX509Identity *ident);
PB_BOOL cryX509IdentityHasPrivateKey(cryX509Identity *ident);
void cryX509IdentitySetPrivateKey(cryX509Identity **ident, cryPkeyPrivate *key);
void cryX509IdentityDelPrivateKey(cryX509Identity **ident);

/* Null when absent. */
cryX509Certificate *cryX509IdentityCertificate(cryX509Identity *ident);
PB_BOOL cryX509IdentityHasCertificate(cryX509Identity *ident);
void cryX509IdentitySetCertificate(cryX509Identity **ident, cryX509Certificate *cert);
void cryX509IdentityDelCertificate(cryX509Identity **ident);

/* Never null; empty when none. */
cryX509Certificates *cryX509IdentityExtraCertificates(cryX509Identity *ident);
void cryX509IdentitySetExtraCertificates(cryX509Identity **ident, cryX509Certificates *certs);

/* {"privateKey", "certificate", "extraCertificates"}, each only when present (the list when not
   empty); the key only when includePrivateKey is set. */
pbStore *cryX509IdentityStore(cryX509Identity *ident, PB_BOOL includePrivateKey);
/* Never null: a member missing or not readable is left absent. */
cryX509Identity *cryX509IdentityRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_IDENTITY, cryX509Identity, cryX509Identity);

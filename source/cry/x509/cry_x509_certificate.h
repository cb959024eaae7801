/* cryX509Certificate: one X.509 certificate as a value, the form in which certificates cross
   every interface (identities, trust lists, peer chains, the IPC access file). Immutable: the
   libcrypto certificate with the PEM block libcrypto writes for it, through which certificates
   compare, store and print. Every argument is required. */
#pragma once

#include "cry/base/cry_pem.h"
#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "cry/x509/cry_x509_info.h"
#include "cry/x509/cry_x509_tn_auth_list.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Certificate cryX509Certificate;

/* A "CERTIFICATE" block; null for another label, an encrypted or a malformed block. */
cryX509Certificate *cryX509CertificateTryCreateFromPem(cryPem *pem);
/* The first certificate of the bytes (DER); what follows it is ignored. Null, with libcrypto's
   error queue cleared, when none decodes. */
cryX509Certificate *cryX509CertificateTryCreateFromDer(pbBuffer *buffer);

/* The block (its data is the certificate's DER encoding). */
cryPem *cryX509CertificatePem(cryX509Certificate *cert);
/* The block's text lines as a store array (cryPemStore). */
pbStore *cryX509CertificateStore(cryX509Certificate *cert);
cryX509Certificate *cryX509CertificateTryRestore(pbStore *store);

/* The subject public key; null when libcrypto cannot decode it. */
cryPkeyPublic *cryX509CertificatePublicKey(cryX509Certificate *cert);
/* Whether the private key belongs to the certificate's public key. */
PB_BOOL cryX509CertificateCheckPrivateKey(cryX509Certificate *cert, cryPkeyPrivate *privateKey);
/* The raw digest of the DER encoding; alg must pass CRY_HASH_ALGORITHM_OK. Null when the digest
   is not available (a FIPS configuration). */
pbBuffer *cryX509CertificateTryFingerprint(cryX509Certificate *cert, cryHashAlgorithm alg);

/* The TN authorization list extension; null when absent or undecodable. */
/* The certificate's fields, read anew from its certificate at each call. */
cryX509Info *cryX509CertificateInfo(cryX509Certificate *cert);
cryX509TNAuthList *cryX509CertificateTNAuthList(cryX509Certificate *cert);
/* The CRL distribution points that name at least one URI, as cryX509CrlDistribution values in
   extension order; null when there is none. */
pbVector *cryX509CertificateRevocationListDistribution(cryX509Certificate *cert);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_CERTIFICATE, cryX509Certificate, cryX509Certificate);

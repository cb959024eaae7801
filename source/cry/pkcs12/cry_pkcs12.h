/* cryPkcs12: a PKCS#12 container of one private key, its certificate and the extra certificates
   of its chain, built from those parts and encoded to DER, or parsed from DER with a diagnostic
   for the user. Immutable; compares and prints as the object itself. */
#pragma once

#include <stdint.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryPkcs12 cryPkcs12;

/* Null when the key does not belong to the certificate; null certificates stand for none. */
cryPkcs12 *cryPkcs12TryCreate(cryX509Certificate *certificate, cryPkeyPrivate *privateKey,
                              cryX509Certificates *certificates);

cryPkeyPrivate *cryPkcs12PrivateKey(cryPkcs12 *pkcs12);
cryX509Certificate *cryPkcs12Certificate(cryPkcs12 *pkcs12);
/* Never null; empty when the container has no extra certificates. */
cryX509Certificates *cryPkcs12Certificates(cryPkcs12 *pkcs12);

/* {"privateKey", "certificate", "certificates"}: the private key in the clear. There is no
   restore. */
pbStore *cryPkcs12Store(cryPkcs12 *pkcs12);

/* DER with libcrypto's default algorithms and counts; without a password the container is
   protected by the empty one, so its bytes are as secret as the key. Null on failure, and for a
   password holding U+0000, which libcrypto would cut there. */
pbBuffer *cryPkcs12TryEncode(cryPkcs12 *pkcs12, pbString *password);

/* Password, diagnostics and code are each optional. On failure the result is null, the
   diagnostics variable holds the reason and the code variable libcrypto's error code of a failed
   parse (a wrong password above all), 0 for every other failure; on success the diagnostics
   variable is left alone and the code is 0. The extra certificates keep the container's order.
   A password holding U+0000 fails, and so, before any key derivation runs, does a container
   that names a derivation of more than 2,000,000 iterations or 6,000,000 in all; the diagnostic
   names the count. */
cryPkcs12 *cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(pbBuffer *buffer, pbString *password,
                                                              pbString **diagnostics, uint64_t *code);
cryPkcs12 *cryPkcs12TryCreateFromBufferWithDiagnostics(pbBuffer *buffer, pbString *password, pbString **diagnostics);
cryPkcs12 *cryPkcs12TryCreateFromBuffer(pbBuffer *buffer, pbString *password);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_PKCS12, cryPkcs12, cryPkcs12);

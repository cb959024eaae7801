/* Trust tokens: a detached signature over a stream of data by the holder of a certificate that
   chains to the system's trust anchor, with the chain, a signing time, free metadata and the hash
   algorithm. A copy-on-write value. */
#pragma once

#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_byte_source.h"

PB_EXTERN_C_BEGIN

typedef struct cryTrustToken cryTrustToken;

/* Empty metadata, CRY_HASH_ALGORITHM_SHA2_512, every other member absent. */
cryTrustToken *cryTrustTokenCreate(void);
cryTrustToken *cryTrustTokenCreateFrom(cryTrustToken *source);

cryX509Certificate *cryTrustTokenCertificate(cryTrustToken *token);
PB_BOOL cryTrustTokenHasCertificate(cryTrustToken *token);
void cryTrustTokenSetCertificate(cryTrustToken **token, cryX509Certificate *certificate);
void cryTrustTokenDelCertificate(cryTrustToken **token);

cryX509Certificates *cryTrustTokenExtraCertificates(cryTrustToken *token);
PB_BOOL cryTrustTokenHasExtraCertificates(cryTrustToken *token);
void cryTrustTokenSetExtraCertificates(cryTrustToken **token, cryX509Certificates *certificates);
void cryTrustTokenDelExtraCertificates(cryTrustToken **token);

pbTime *cryTrustTokenTime(cryTrustToken *token);
PB_BOOL cryTrustTokenHasTime(cryTrustToken *token);
void cryTrustTokenSetTime(cryTrustToken **token, pbTime *time);
void cryTrustTokenSetTimeNow(cryTrustToken **token);
void cryTrustTokenDelTime(cryTrustToken **token);

pbStore *cryTrustTokenMetaData(cryTrustToken *token);
void cryTrustTokenSetMetaData(cryTrustToken **token, pbStore *metaData);

cryHashAlgorithm cryTrustTokenHashAlgorithm(cryTrustToken *token);
void cryTrustTokenSetHashAlgorithm(cryTrustToken **token, cryHashAlgorithm alg);

pbBuffer *cryTrustTokenSignature(cryTrustToken *token);
PB_BOOL cryTrustTokenHasSignature(cryTrustToken *token);
void cryTrustTokenSetSignature(cryTrustToken **token, pbBuffer *signature);
void cryTrustTokenDelSignature(cryTrustToken **token);

/* {"certificate", "extraCertificates", "time", "metaData", "hashAlgorithm", "signature"}, the
   absent ones left out. Restore never fails: a member that does not read keeps its default. */
pbStore *cryTrustTokenStore(cryTrustToken *token);
cryTrustToken *cryTrustTokenRestore(pbStore *store);

/* Signs the token's store form without signature, then the data; the signature goes into
   *token only when the source ended without error and the key signed. The certificate, chain,
   time and metadata are set before, since they are signed too. */
PB_BOOL cryTrustTokenTrySign(cryTrustToken **token, cryPkeyPrivate *privateKey, pbByteSource *data);
PB_BOOL cryTrustTokenTrySignWithBuffer(cryTrustToken **token, cryPkeyPrivate *privateKey, pbBuffer *data);

/* True when the certificate chains to the trust anchor through the extra certificates at the
   token's time (now when it has none; a time after now fails), the chain is longer than the
   anchor alone, and the signature is the certificate key's over the token and the data. */
PB_BOOL cryTrustTokenTryVerify(cryTrustToken *token, pbByteSource *data);
PB_BOOL cryTrustTokenTryVerifyWithBuffer(cryTrustToken *token, pbBuffer *data);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_TRUST_TOKEN, cryTrustToken, cryTrustToken);

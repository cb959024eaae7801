/* cryX509Crl: an X.509 certificate revocation list as a value, answering whether a serial
   number or a certificate is revoked. CRLs are values only: nothing here fetches one, checks its
   signature or applies it to validation. The libcrypto CRL with the PEM block libcrypto writes for
   it, through which CRLs compare, store and print; the set of revoked serials is built on first
   use. Every argument is required. */
#pragma once

#include "bn/bn_int.h"
#include "cry/base/cry_pem.h"
#include "cry/x509/cry_x509_certificate.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Crl cryX509Crl;

/* An "X509 CRL" block; null for another label, an encrypted or a malformed block. */
cryX509Crl *cryX509CrlTryCreateFromPem(cryPem *pem);

cryPem *cryX509CrlPem(cryX509Crl *crl);
/* The block's text lines as a store array (cryPemStore). */
pbStore *cryX509CrlStore(cryX509Crl *crl);
cryX509Crl *cryX509CrlTryRestore(pbStore *store);

/* thisUpdate and nextUpdate; null when absent or not decodable. */
pbTime *cryX509CrlLastUpdate(cryX509Crl *crl);
pbTime *cryX509CrlNextUpdate(cryX509Crl *crl);
/* The issuer's name text; null when it does not decode. */
pbString *cryX509CrlIssuer(cryX509Crl *crl);

/* Every revoked serial number as a bnInt, key and value alike. */
pbDict *cryX509CrlRevokedSerials(cryX509Crl *crl);
/* Whether the serial is listed, whoever issued the certificate it names. */
PB_BOOL cryX509CrlRevokedBySerial(cryX509Crl *crl, bnInt *serial);
/* Whether the CRL revokes this certificate: an entry with its serial for its issuer (the CRL's
   issuer, or the entry's certificate issuer in an indirect CRL), with a reason other than
   removeFromCRL. A serial is unique per issuer only, so another CA's entry does not count. */
PB_BOOL cryX509CrlRevokedByCertificate(cryX509Crl *crl, cryX509Certificate *cert);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_CRL, cryX509Crl, cryX509Crl);

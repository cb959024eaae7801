/* cryX509Certificates: an ordered list of certificates (chains leaf first, the extra
   certificates of an identity, trusted lists). A value, copy on write: every editor takes the
   address of the caller's variable, and a copy shares the vector, itself copied on write.
   Indexes are those of pbVector; one out of range is a programming error. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Certificates cryX509Certificates;

cryX509Certificates *cryX509CertificatesCreate(void);
cryX509Certificates *cryX509CertificatesCreateFrom(cryX509Certificates *source);
/* Every element must be a cryPem; null as soon as one block is no certificate. */
cryX509Certificates *cryX509CertificatesTryCreateFromPemVector(pbVector *pv);

/* An array with one member per certificate, in order: the certificate's store. */
pbStore *cryX509CertificatesStore(cryX509Certificates *certs);
/* Never null: the members that are stores and restore as certificates, in order; the others are
   skipped. */
cryX509Certificates *cryX509CertificatesRestore(pbStore *store);

pbVector *cryX509CertificatesCertificatesVector(cryX509Certificates *certs);
/* The vector holds certificates only. */
void cryX509CertificatesSetCertificatesVector(cryX509Certificates **certs, pbVector *vec);
void cryX509CertificatesClearCertificates(cryX509Certificates **certs);

PB_INT cryX509CertificatesCertificatesLength(cryX509Certificates *certs);
cryX509Certificate *cryX509CertificatesCertificateAt(cryX509Certificates *certs, PB_INT index);
void cryX509CertificatesSetCertificateAt(cryX509Certificates **certs, PB_INT index, cryX509Certificate *cert);
void cryX509CertificatesDelCertificateAt(cryX509Certificates **certs, PB_INT index);
void cryX509CertificatesAppendCertificate(cryX509Certificates **certs, cryX509Certificate *cert);
void cryX509CertificatesPrependCertificate(cryX509Certificates **certs, cryX509Certificate *cert);
/* Before index. */
void cryX509CertificatesInsertCertificate(cryX509Certificates **certs, PB_INT index, cryX509Certificate *cert);

/* Every certificate of source, in its order, before index. */
void cryX509CertificatesInsert(cryX509Certificates **certs, PB_INT index, cryX509Certificates *source);
void cryX509CertificatesAppend(cryX509Certificates **certs, cryX509Certificates *source);
void cryX509CertificatesPrepend(cryX509Certificates **certs, cryX509Certificates *source);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_CERTIFICATES, cryX509Certificates, cryX509Certificates);

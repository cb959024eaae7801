/* The host's certificate stores: who owns one and which of them, and the operations that add,
   delete and list certificates in it. Linux has no such stores, so each operation does nothing
   and reports failure; the IPC functions "znaAdminCertificateStoreAdd", "...Delete" and "...Enum"
   still check every request in full before they reach one. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef PB_INT znaAdminCertificateStoreUser;

#define ZNA_ADMIN_CERTIFICATE_STORE_USER_CURRENT_USER ((znaAdminCertificateStoreUser)0)
#define ZNA_ADMIN_CERTIFICATE_STORE_USER_LOCAL_MACHINE ((znaAdminCertificateStoreUser)1)

#define ZNA_ADMIN_CERTIFICATE_STORE_USER_OK(u)                                                     \
    ((u) >= ZNA_ADMIN_CERTIFICATE_STORE_USER_CURRENT_USER && (u) <= ZNA_ADMIN_CERTIFICATE_STORE_USER_LOCAL_MACHINE)

/* An enumerant name (surrounding white space ignored) or the decimal text of a value; -1 else. */
znaAdminCertificateStoreUser znaAdminCertificateStoreUserFromString(pbString *pbs);
pbString *znaAdminCertificateStoreUserToString(znaAdminCertificateStoreUser u);

typedef PB_INT znaAdminCertificateStoreLocation;

#define ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_PERSONAL ((znaAdminCertificateStoreLocation)0)
#define ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_TRUSTED ((znaAdminCertificateStoreLocation)1)

#define ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_OK(l)                                                 \
    ((l) >= ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_PERSONAL && (l) <= ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_TRUSTED)

znaAdminCertificateStoreLocation znaAdminCertificateStoreLocationFromString(pbString *pbs);
pbString *znaAdminCertificateStoreLocationToString(znaAdminCertificateStoreLocation l);

/* The platform operations: false (null for the listing) on this platform, nothing done. */
PB_BOOL znaAdminCertificateStoreAdd(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                    cryX509Certificate *certificate);
/* pkcs12: a container's DER bytes; password null for none. */
PB_BOOL znaAdminCertificateStoreAddPkcs12(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                          pbBuffer *pkcs12, pbString *password);
PB_BOOL znaAdminCertificateStoreDelete(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                       pbBuffer *hash);
/* The certificates, whose subject matches when one is given (null: all). */
pbVector *znaAdminCertificateStoreTryEnum(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                          pbString *subject);

PB_EXTERN_C_END

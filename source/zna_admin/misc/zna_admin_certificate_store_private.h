/* What tests and the fuzz target reach of the certificate store functions: the handling of one
   request's store, and a watch on the platform operations. */
#pragma once

#include "pb/base/pb_store.h"
#include "zna_admin/misc/zna_admin_certificate_store.h"

PB_EXTERN_C_BEGIN

#define ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ADD ((PB_INT)0)
#define ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_DELETE ((PB_INT)1)
#define ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ENUM ((PB_INT)2)

/* One request of the function, the store its payload held alone: checked in full and, when it
   passes, the platform operation called; the IPC answer's success, and in *answer (preset to
   null) its payload, which only a listing that found certificates has. */
PB_BOOL znaAdmin___CertificateStoreServe(PB_INT function, pbStore *request, pbStore **answer);

/* Called by each platform operation, on the caller's thread, before it fails: the operation's
   name ("Add", "AddPkcs12", "Delete", "TryEnum"), user, location, the certificate, the DER
   bytes, the hash bytes or the subject (null when none), and the password (AddPkcs12 only).
   For tests; null: none. */
typedef void (*znaAdmin___CertificateStoreObserver)(const char *operation, PB_INT user, PB_INT location,
                                                    pbObj *argument, pbString *password);
void znaAdmin___CertificateStoreSetObserver(znaAdmin___CertificateStoreObserver observer);

PB_EXTERN_C_END

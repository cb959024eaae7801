/* ipcAccess: how a tool reaches the IPC server of a product (transport, host or address, port,
   and for TLS the pinned server certificate with the client's own certificate and key), and the
   access file that keeps it in the product's data directory. A copy-on-write value whose fields
   are each optional; accesses compare by identity. */
#pragma once

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "in/base/in_address.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

typedef struct ipcAccess ipcAccess;

/* Every field absent. */
ipcAccess *ipcAccessCreate(void);
ipcAccess *ipcAccessCreateFrom(ipcAccess *source);

/* The present fields only: "comment", "transport" (by name), "host", "address", "port",
   "serverCertificate", "clientCertificate", "clientPrivateKey". */
pbStore *ipcAccessStore(ipcAccess *acc);
/* Never null: members that are missing or do not pass their field's rule are skipped. A key
   under "clientRsaPrivateKey" is taken only when "clientPrivateKey" is missing. */
ipcAccess *ipcAccessRestore(pbStore *store);

pbString *ipcAccessComment(ipcAccess *acc);
PB_BOOL ipcAccessHasComment(ipcAccess *acc);
void ipcAccessSetComment(ipcAccess **acc, pbString *comment);
void ipcAccessDelComment(ipcAccess **acc);

/* IPC_TRANSPORT_TLS or IPC_TRANSPORT_TCP; -1 when absent. */
PB_INT ipcAccessTransport(ipcAccess *acc);
PB_BOOL ipcAccessHasTransport(ipcAccess *acc);
void ipcAccessSetTransport(ipcAccess **acc, PB_INT transport);
void ipcAccessDelTransport(ipcAccess **acc);

/* A domain name that passes inDnsIdnaDomainNameOk. */
pbString *ipcAccessHost(ipcAccess *acc);
PB_BOOL ipcAccessHasHost(ipcAccess *acc);
void ipcAccessSetHost(ipcAccess **acc, pbString *host);
void ipcAccessDelHost(ipcAccess **acc);

inAddress *ipcAccessAddress(ipcAccess *acc);
PB_BOOL ipcAccessHasAddress(ipcAccess *acc);
void ipcAccessSetAddress(ipcAccess **acc, inAddress *address);
void ipcAccessDelAddress(ipcAccess **acc);

/* 1 to 65535; -1 when absent. */
PB_INT ipcAccessPort(ipcAccess *acc);
PB_BOOL ipcAccessHasPort(ipcAccess *acc);
void ipcAccessSetPort(ipcAccess **acc, PB_INT port);
void ipcAccessDelPort(ipcAccess **acc);

cryX509Certificate *ipcAccessServerCertificate(ipcAccess *acc);
PB_BOOL ipcAccessHasServerCertificate(ipcAccess *acc);
void ipcAccessSetServerCertificate(ipcAccess **acc, cryX509Certificate *certificate);
void ipcAccessDelServerCertificate(ipcAccess **acc);

cryX509Certificate *ipcAccessClientCertificate(ipcAccess *acc);
PB_BOOL ipcAccessHasClientCertificate(ipcAccess *acc);
void ipcAccessSetClientCertificate(ipcAccess **acc, cryX509Certificate *certificate);
void ipcAccessDelClientCertificate(ipcAccess **acc);

cryPkeyPrivate *ipcAccessClientPrivateKey(ipcAccess *acc);
PB_BOOL ipcAccessHasClientPrivateKey(ipcAccess *acc);
void ipcAccessSetClientPrivateKey(ipcAccess **acc, cryPkeyPrivate *key);
void ipcAccessDelClientPrivateKey(ipcAccess **acc);

/* The access file: a store file of type "IPC_ACCESS" (a file without header is read as well),
   a regular file of at most IPC___ACCESS_FILE_MAX_BYTES. Null when it cannot be read, does not
   decode or names another type. */
ipcAccess *ipcAccessLoadFromFile(pbPath *path);
/* Replaces the file whole with mode 0600 (it holds the client's private key): false with the
   old file untouched when that cannot be done. */
PB_BOOL ipcAccessSaveToFile(ipcAccess *acc, pbPath *path);
/* "ipc.qjaccess" in the data directory of the running product; null or false without one. */
ipcAccess *ipcAccessLoad(void);
PB_BOOL ipcAccessSave(ipcAccess *acc);
/* The access file of another product; the name passes pbRuntimeValidateProductName. */
ipcAccess *ipcAccessLoadForProduct(pbString *productName);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_ACCESS, ipcAccess, ipcAccess);

/* The package manager's proxies: one endpoint (host, port, optional credentials) and the pair of
   optional http and https endpoints, copy-on-write values with their store forms; the reader and
   writer of the apt fragment that holds them. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminProxyData znaAdminProxyData;
typedef struct ZNA_ADMIN_REPOSITORY_PROXY_DATA ZNA_ADMIN_REPOSITORY_PROXY_DATA;

/* A non-empty host name and a port of 1..65535 (asserted). */
znaAdminProxyData *znaAdminProxyDataCreate(pbString *hostname, PB_INT port);
znaAdminProxyData *znaAdminProxyDataCreateFrom(znaAdminProxyData *source);
/* "hostname", "port", "username" when set, "passwordBase64" when set and includePassword. */
pbStore *znaAdminProxyDataStore(znaAdminProxyData *proxy, PB_BOOL includePassword);
/* Null without a host that is an address or a name of letters, digits, "-", "_", "." in its
   ASCII form, or without a port of 1..65535. "passwordBase64" wins over a plain "password". */
znaAdminProxyData *znaAdminProxyDataTryRestore(pbStore *store);

pbString *znaAdminProxyDataHostname(znaAdminProxyData *proxy);
void znaAdminProxyDataSetHostname(znaAdminProxyData **proxy, pbString *hostname);
PB_INT znaAdminProxyDataPort(znaAdminProxyData *proxy);
void znaAdminProxyDataSetPort(znaAdminProxyData **proxy, PB_INT port);
pbString *znaAdminProxyDataUsername(znaAdminProxyData *proxy);
PB_BOOL znaAdminProxyDataHasUsername(znaAdminProxyData *proxy);
void znaAdminProxyDataSetUsername(znaAdminProxyData **proxy, pbString *username);
void znaAdminProxyDataDelUsername(znaAdminProxyData **proxy);
pbString *znaAdminProxyDataPassword(znaAdminProxyData *proxy);
PB_BOOL znaAdminProxyDataHasPassword(znaAdminProxyData *proxy);
void znaAdminProxyDataSetPassword(znaAdminProxyData **proxy, pbString *password);
void znaAdminProxyDataDelPassword(znaAdminProxyData **proxy);

ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyDataCreate(void);
ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyDataCreateFrom(ZNA_ADMIN_REPOSITORY_PROXY_DATA *source);
/* Sub-stores "http" and "https" for the endpoints set. */
pbStore *znaAdminRepositoryProxyDataStore(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value, PB_BOOL includePasswords);
/* Never null: a sub-store that does not restore leaves its endpoint unset. */
ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyDataRestore(pbStore *store);

znaAdminProxyData *znaAdminRepositoryProxyDataHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value);
PB_BOOL znaAdminRepositoryProxyDataHasHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value);
void znaAdminRepositoryProxyDataSetHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value, znaAdminProxyData *proxy);
void znaAdminRepositoryProxyDataDelHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value);
znaAdminProxyData *znaAdminRepositoryProxyDataHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value);
PB_BOOL znaAdminRepositoryProxyDataHasHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value);
void znaAdminRepositoryProxyDataSetHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value, znaAdminProxyData *proxy);
void znaAdminRepositoryProxyDataDelHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value);

/* The first parsing http and https lines of /etc/apt/apt.conf.d/02proxy; null when the file
   cannot be read. */
ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyData(void);
/* Replaces the fragment with the lines of the endpoints set: mode 0600 when an endpoint carries
   credentials, else 0644. False, the file untouched, when a host would not be a plain host in
   the line or the file cannot be replaced. */
PB_BOOL znaAdminSetRepositoryProxyData(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_PROXY_DATA, znaAdminProxyData, znaAdminProxyData);
PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REPOSITORY_PROXY_DATA, znaAdminRepositoryProxyData, ZNA_ADMIN_REPOSITORY_PROXY_DATA);

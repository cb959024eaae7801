/* inDnsOptions: how an IP stack treats DNS look-ups (blocking limit, switched-off kinds, cache
   times); a copy-on-write value whose every setting keeps a default marker, with a store form. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsOptions inDnsOptions;

inDnsOptions *inDnsOptionsCreate(void);
inDnsOptions *inDnsOptionsCreateFrom(inDnsOptions *source);

/* Without full only the settings whose default marker is cleared. */
pbStore *inDnsOptionsStore(inDnsOptions *options, PB_BOOL full);
/* The defaults, overridden by the store's readable values; negative integers are ignored. */
inDnsOptions *inDnsOptionsRestore(pbStore *store);

PB_INT inDnsOptionsMaxBlockDuration(inDnsOptions *options);
void inDnsOptionsSetMaxBlockDuration(inDnsOptions **options, PB_INT maxBlockDuration);
PB_BOOL inDnsOptionsMaxBlockDurationDefault(inDnsOptions *options);
void inDnsOptionsSetMaxBlockDurationDefault(inDnsOptions **options);

PB_BOOL inDnsOptionsDisableQueryAddresses(inDnsOptions *options);
void inDnsOptionsSetDisableQueryAddresses(inDnsOptions **options, PB_BOOL disable);
PB_BOOL inDnsOptionsDisableQueryAddressesDefault(inDnsOptions *options);
void inDnsOptionsSetDisableQueryAddressesDefault(inDnsOptions **options);

PB_BOOL inDnsOptionsDisableQueryDomainNames(inDnsOptions *options);
void inDnsOptionsSetDisableQueryDomainNames(inDnsOptions **options, PB_BOOL disable);
PB_BOOL inDnsOptionsDisableQueryDomainNamesDefault(inDnsOptions *options);
void inDnsOptionsSetDisableQueryDomainNamesDefault(inDnsOptions **options);

PB_BOOL inDnsOptionsDisableQuerySrv(inDnsOptions *options);
void inDnsOptionsSetDisableQuerySrv(inDnsOptions **options, PB_BOOL disable);
PB_BOOL inDnsOptionsDisableQuerySrvDefault(inDnsOptions *options);
void inDnsOptionsSetDisableQuerySrvDefault(inDnsOptions **options);

PB_INT inDnsOptionsCacheTimeout(inDnsOptions *options);
void inDnsOptionsSetCacheTimeout(inDnsOptions **options, PB_INT cacheTimeout);
PB_BOOL inDnsOptionsCacheTimeoutDefault(inDnsOptions *options);
void inDnsOptionsSetCacheTimeoutDefault(inDnsOptions **options);

PB_INT inDnsOptionsNegativeCacheTimeout(inDnsOptions *options);
void inDnsOptionsSetNegativeCacheTimeout(inDnsOptions **options, PB_INT negativeCacheTimeout);
PB_BOOL inDnsOptionsNegativeCacheTimeoutDefault(inDnsOptions *options);
void inDnsOptionsSetNegativeCacheTimeoutDefault(inDnsOptions **options);

PB_BOOL inDnsOptionsTweakWindowsBypassCache(inDnsOptions *options);
void inDnsOptionsSetTweakWindowsBypassCache(inDnsOptions **options, PB_BOOL bypass);
PB_BOOL inDnsOptionsTweakWindowsBypassCacheDefault(inDnsOptions *options);
void inDnsOptionsSetTweakWindowsBypassCacheDefault(inDnsOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_OPTIONS, inDnsOptions, inDnsOptions);

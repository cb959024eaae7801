/* DNS options: seven settings with default markers, driven by one table (pb_options_table.h). */
#include "in/dns/in_dns_options.h"

#include "in/in_private.h"
#include "pb/base/pb_options_table.h"

namespace {

enum : size_t {
    kMaxBlockDuration,
    kDisableQueryAddresses,
    kDisableQueryDomainNames,
    kDisableQuerySrv,
    kCacheTimeout,
    kNegativeCacheTimeout,
    kTweakWindowsBypassCache,
    kCount
};

constexpr pb::options::Setting kSettings[kCount] = {
    pb::options::integer("maxBlockDuration", 60000, 0),    pb::options::boolean("disableQueryAddresses", false),
    pb::options::boolean("disableQueryDomainNames", false), pb::options::boolean("disableQuerySrv", false),
    pb::options::integer("cacheTimeout", 60000, 0),        pb::options::integer("negativeCacheTimeout", 3000, 0),
    pb::options::boolean("tweakWindowsBypassCache", false),
};

}  // namespace

struct inDnsOptions {
    pbObj obj;
    pb::options::Slot slots[kCount];
};

namespace {

PB_INT dnsOptionsCompare(pbObj *a, pbObj *b)
{
    return pb::options::compare(((inDnsOptions *)a)->slots, ((inDnsOptions *)b)->slots);
}

const pb::options::Slot &slot(inDnsOptions *options, size_t idx)
{
    PB_ASSERT(options);
    return options->slots[idx];
}

void set(inDnsOptions **options, size_t idx, PB_INT value)
{
    pb::options::setValue(in::editable(options, inDnsOptionsCreateFrom)->slots[idx], value);
}

void setDefault(inDnsOptions **options, size_t idx)
{
    pb::options::setDefault(in::editable(options, inDnsOptionsCreateFrom)->slots[idx], kSettings[idx]);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_OPTIONS, inDnsOptions, inDnsOptions, nullptr, dnsOptionsCompare, nullptr);

extern "C" {

inDnsOptions *inDnsOptionsCreate(void)
{
    inDnsOptions *options = inDnsOptionsCreateObj();
    pb::options::reset(options->slots, kSettings);
    return options;
}

inDnsOptions *inDnsOptionsCreateFrom(inDnsOptions *source)
{
    PB_ASSERT(source);
    inDnsOptions *options = inDnsOptionsCreateObj();
    pb::options::copy(options->slots, source->slots);
    return options;
}

pbStore *inDnsOptionsStore(inDnsOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), options->slots, kSettings, full);
    return store.release();
}

inDnsOptions *inDnsOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inDnsOptionsCreate());
    pb::options::restore(store, options->slots, kSettings);
    return options.release();
}

PB_INT inDnsOptionsMaxBlockDuration(inDnsOptions *options) { return slot(options, kMaxBlockDuration).value; }
void inDnsOptionsSetMaxBlockDuration(inDnsOptions **options, PB_INT maxBlockDuration)
{
    PB_ASSERT(maxBlockDuration >= 0);
    set(options, kMaxBlockDuration, maxBlockDuration);
}
PB_BOOL inDnsOptionsMaxBlockDurationDefault(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kMaxBlockDuration).isDefault);
}
void inDnsOptionsSetMaxBlockDurationDefault(inDnsOptions **options) { setDefault(options, kMaxBlockDuration); }

PB_BOOL inDnsOptionsDisableQueryAddresses(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kDisableQueryAddresses).value);
}
void inDnsOptionsSetDisableQueryAddresses(inDnsOptions **options, PB_BOOL disable)
{
    set(options, kDisableQueryAddresses, disable ? 1 : 0);
}
PB_BOOL inDnsOptionsDisableQueryAddressesDefault(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kDisableQueryAddresses).isDefault);
}
void inDnsOptionsSetDisableQueryAddressesDefault(inDnsOptions **options)
{
    setDefault(options, kDisableQueryAddresses);
}

PB_BOOL inDnsOptionsDisableQueryDomainNames(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kDisableQueryDomainNames).value);
}
void inDnsOptionsSetDisableQueryDomainNames(inDnsOptions **options, PB_BOOL disable)
{
    set(options, kDisableQueryDomainNames, disable ? 1 : 0);
}
PB_BOOL inDnsOptionsDisableQueryDomainNamesDefault(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kDisableQueryDomainNames).isDefault);
}
void inDnsOptionsSetDisableQueryDomainNamesDefault(inDnsOptions **options)
{
    setDefault(options, kDisableQueryDomainNames);
}

PB_BOOL inDnsOptionsDisableQuerySrv(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kDisableQuerySrv).value);
}
void inDnsOptionsSetDisableQuerySrv(inDnsOptions **options, PB_BOOL disable)
{
    set(options, kDisableQuerySrv, disable ? 1 : 0);
}
PB_BOOL inDnsOptionsDisableQuerySrvDefault(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kDisableQuerySrv).isDefault);
}
void inDnsOptionsSetDisableQuerySrvDefault(inDnsOptions **options) { setDefault(options, kDisableQuerySrv); }

PB_INT inDnsOptionsCacheTimeout(inDnsOptions *options) { return slot(options, kCacheTimeout).value; }
void inDnsOptionsSetCacheTimeout(inDnsOptions **options, PB_INT cacheTimeout)
{
    PB_ASSERT(cacheTimeout >= 0);
    set(options, kCacheTimeout, cacheTimeout);
}
PB_BOOL inDnsOptionsCacheTimeoutDefault(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kCacheTimeout).isDefault);
}
void inDnsOptionsSetCacheTimeoutDefault(inDnsOptions **options) { setDefault(options, kCacheTimeout); }

PB_INT inDnsOptionsNegativeCacheTimeout(inDnsOptions *options)
{
    return slot(options, kNegativeCacheTimeout).value;
}
void inDnsOptionsSetNegativeCacheTimeout(inDnsOptions **options, PB_INT negativeCacheTimeout)
{
    PB_ASSERT(negativeCacheTimeout >= 0);
    set(options, kNegativeCacheTimeout, negativeCacheTimeout);
}
PB_BOOL inDnsOptionsNegativeCacheTimeoutDefault(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kNegativeCacheTimeout).isDefault);
}
void inDnsOptionsSetNegativeCacheTimeoutDefault(inDnsOptions **options)
{
    setDefault(options, kNegativeCacheTimeout);
}

PB_BOOL inDnsOptionsTweakWindowsBypassCache(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kTweakWindowsBypassCache).value);
}
void inDnsOptionsSetTweakWindowsBypassCache(inDnsOptions **options, PB_BOOL bypass)
{
    set(options, kTweakWindowsBypassCache, bypass ? 1 : 0);
}
PB_BOOL inDnsOptionsTweakWindowsBypassCacheDefault(inDnsOptions *options)
{
    return PB_BOOL_FROM(slot(options, kTweakWindowsBypassCache).isDefault);
}
void inDnsOptionsSetTweakWindowsBypassCacheDefault(inDnsOptions **options)
{
    setDefault(options, kTweakWindowsBypassCache);
}

}  // extern "C"

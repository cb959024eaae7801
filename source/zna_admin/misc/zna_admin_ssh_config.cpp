/* The SSH listen configuration value: a dictionary whose keys and values are the same address
   values, so it holds each once in their sort order. */
#include "pb/base/pb_dict.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_ssh.h"
#include "zna_admin/misc/zna_admin_ssh_private.h"

// Keeps the listen addresses as a sorted set without duplicates and converts it to and from a
// store. Additions from a store, a vector or a single call all end in znaAdminSshConfigAddAddress,
// where equal entries collapse. Restoring is lenient; znaAdmin___SshConfigStoreOk is the strict
// test to run beforehand when bad input should be refused.
struct znaAdminSshConfig {
    pbObj obj;
    pbDict *addresses;
};

namespace {

void freeSshConfig(pbObj *obj)
{
    auto *config = znaAdminSshConfigFrom(obj);
    if (config->addresses) pbDictRelease(config->addresses);
    config->addresses = nullptr;
}

znaAdminSshConfig *privateSshConfig(znaAdminSshConfig **config)
{
    PB_ASSERT(config);
    PB_ASSERT(*config);
    return pb::makePrivate(config, znaAdminSshConfigCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_SSH_CONFIG, znaAdminSshConfig, znaAdminSshConfig, freeSshConfig, nullptr, nullptr);

extern "C" {

znaAdminSshConfig *znaAdminSshConfigCreate(void)
{
    auto *config = znaAdminSshConfigCreateObj();
    // Created at once, even for an empty configuration, because the other functions use the
    // dictionary without a null test.
    config->addresses = pbDictCreate();
    return config;
}

znaAdminSshConfig *znaAdminSshConfigCreateFrom(znaAdminSshConfig *source)
{
    PB_ASSERT(source);
    auto *config = znaAdminSshConfigCreateObj();
    // The copy shares the dictionary. This relies on the dictionary's changing functions, which
    // take a pointer to the pointer, giving the changed side its own.
    config->addresses = pbDictRetain(source->addresses);
    return config;
}

pbStore *znaAdminSshConfigStore(znaAdminSshConfig *config)
{
    PB_ASSERT(config);
    auto store = pb::adopt(pbStoreCreate());
    const PB_INT count = pbDictLength(config->addresses);
    // An empty set leaves "addresses" out altogether; the strict check accepts that and the
    // restore turns it back into an empty set.
    if (count == 0) return store.release();
    auto addresses = pb::adopt(pbStoreCreate());
    for (PB_INT i = 0; i < count; i++) {
        auto value = pb::adopt(znaAdminSshConfigAddressAt(config, i));
        pbStoreSetStoreFormatCstr(addresses.ptr(), "%.*A", -1, pb::adopt(znaAdminSshAddressStore(value.get())).get(),
                                  count - 1, i);
    }
    pbStoreSetStoreCstr(store.ptr(), "addresses", -1, addresses.get());
    return store.release();
}

znaAdminSshConfig *znaAdminSshConfigTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto config = pb::adopt(znaAdminSshConfigCreate());
    auto addresses = pb::adopt(pbStoreStoreCstr(store, "addresses", -1));
    if (!addresses) return config.release();
    for (PB_INT i = 0; i < pbStoreLength(addresses.get()); i++) {
        auto member = pb::adopt(pbStoreStoreAt(addresses.get(), i));
        if (!member) continue;
        znaAdminSshConfigAddAddress(config.ptr(), pb::adopt(znaAdminSshAddressRestore(member.get())).get());
    }
    return config.release();
}

// One bad member refuses the whole store. With a good first member and a second whose port is
// 70000 this is false, while the restore would keep the second without its port.
PB_BOOL znaAdmin___SshConfigStoreOk(pbStore *store)
{
    PB_ASSERT(store);
    if (!pbStoreHasAddressCstr(store, "addresses", -1)) return PB_TRUE;
    auto addresses = pb::adopt(pbStoreStoreCstr(store, "addresses", -1));
    if (!addresses) return PB_FALSE;
    for (PB_INT i = 0; i < pbStoreLength(addresses.get()); i++) {
        auto member = pb::adopt(pbStoreStoreAt(addresses.get(), i));
        if (!member || !znaAdmin___SshAddressStoreOk(member.get())) return PB_FALSE;
    }
    return PB_TRUE;
}

pbVector *znaAdminSshConfigAddresses(znaAdminSshConfig *config)
{
    PB_ASSERT(config);
    return pbDictValuesVector(config->addresses);
}

// Replaces the whole set. Vector order is lost to sorting and equal entries merge, so the
// resulting length can be less than the vector's.
void znaAdminSshConfigSetAddresses(znaAdminSshConfig **config, pbVector *addresses)
{
    PB_ASSERT(addresses);
    pbDictClear(&privateSshConfig(config)->addresses);
    for (PB_INT i = 0; i < pbVectorLength(addresses); i++)
        znaAdminSshConfigAddAddress(config, pb::adopt(znaAdminSshAddressFrom(pbVectorObjAt(addresses, i))).get());
}

PB_INT znaAdminSshConfigAddressesLength(znaAdminSshConfig *config)
{
    PB_ASSERT(config);
    return pbDictLength(config->addresses);
}

// The index counts in sorted order and must be below the length; the caller releases the returned
// reference.
znaAdminSshAddress *znaAdminSshConfigAddressAt(znaAdminSshConfig *config, PB_INT index)
{
    PB_ASSERT(config);
    return znaAdminSshAddressFrom(pbDictValueAt(config->addresses, index));
}

void znaAdminSshConfigAddAddress(znaAdminSshConfig **config, znaAdminSshAddress *address)
{
    PB_ASSERT(address);
    pbDictSetObjKey(&privateSshConfig(config)->addresses, znaAdminSshAddressObj(address),
                    znaAdminSshAddressObj(address));
}

}  // extern "C"

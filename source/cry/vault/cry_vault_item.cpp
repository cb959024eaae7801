/* Vault items: the value and its store form. */
#include "cry/vault/cry_vault_item.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Ties an identifier to an X.509 identity and turns the pair into a store and back. The item owns
// one reference to each: creation retains them, the getters hand the caller a further one, and the
// free function drops the item's own. Nothing sets a member after creation, so an item can be
// shared without copying.
struct cryVaultItem {
    pbObj obj;
    pbIdentifier *identifier;
    PB_INT type;
    cryX509Identity *identity;
};

namespace {

void vaultItemFree(pbObj *obj)
{
    cryVaultItem *item = cryVaultItemFrom(obj);
    if (item->identifier) pbIdentifierRelease(item->identifier);
    if (item->identity) cryX509IdentityRelease(item->identity);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_VAULT_ITEM, cryVaultItem, cryVaultItem, vaultItemFree, nullptr, nullptr);

extern "C" {

cryVaultItem *cryVaultItemCreateIdentity(pbIdentifier *identifier, cryX509Identity *identity)
{
    PB_ASSERT(identifier);
    PB_ASSERT(identity);
    cryVaultItem *item = cryVaultItemCreateObj();
    item->identifier = pbIdentifierRetain(identifier);
    item->type = CRY_VAULT_ITEM_TYPE_IDENTITY;
    item->identity = cryX509IdentityRetain(identity);
    return item;
}

pbIdentifier *cryVaultItemIdentifier(cryVaultItem *item)
{
    PB_ASSERT(item);
    return pbIdentifierRetain(item->identifier);
}

PB_INT cryVaultItemType(cryVaultItem *item)
{
    PB_ASSERT(item);
    return item->type;
}

PB_BOOL cryVaultItemIsIdentity(cryVaultItem *item)
{
    PB_ASSERT(item);
    return item->type == CRY_VAULT_ITEM_TYPE_IDENTITY;
}

cryX509Identity *cryVaultItemIdentity(cryVaultItem *item)
{
    PB_ASSERT(item);
    return item->type == CRY_VAULT_ITEM_TYPE_IDENTITY ? cryX509IdentityRetain(item->identity) : nullptr;
}

pbStore *cryVaultItemStore(cryVaultItem *item, PB_BOOL includePrivateKey)
{
    PB_ASSERT(item);
    auto store = pb::adopt(pbStoreCreate());
    auto identifier = pb::adopt(pbIdentifierString(item->identifier));
    pbStoreSetValueCstr(store.ptr(), "identifier", -1, identifier.get());
    // Written as the enumerant name, which cryVaultItemTryRestore reads back through
    // cryVaultItemTypeFromString.
    auto type = pb::adopt(cryVaultItemTypeToString(item->type));
    pbStoreSetValueCstr(store.ptr(), "type", -1, type.get());
    // The flag decides whether the store holds the private key; the vault passes true, since its
    // file has to bring the key back.
    auto identity = pb::adopt(cryX509IdentityStore(item->identity, includePrivateKey));
    pbStoreSetStoreCstr(store.ptr(), "identity", -1, identity.get());
    return store.release();
}

cryVaultItem *cryVaultItemTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto text = pb::adopt(pbStoreValueCstr(store, "identifier", -1));
    // A missing text and one that does not parse both give null here, so one test covers the two.
    auto identifier = pb::adopt(text ? pbIdentifierTryCreateFromString(text.get()) : nullptr);
    if (!identifier) return nullptr;
    auto typeText = pb::adopt(pbStoreValueCstr(store, "type", -1));
    // Any type but identity is refused, so the identity member is required from here on.
    if (!typeText || cryVaultItemTypeFromString(typeText.get()) != CRY_VAULT_ITEM_TYPE_IDENTITY) return nullptr;
    auto identityStore = pb::adopt(pbStoreStoreCstr(store, "identity", -1));
    if (!identityStore) return nullptr;
    auto identity = pb::adopt(cryX509IdentityRestore(identityStore.get()));
    // The constructor retains both, and the references held here are dropped on return, which
    // leaves the item as their owner.
    return cryVaultItemCreateIdentity(identifier.get(), identity.get());
}

}  // extern "C"

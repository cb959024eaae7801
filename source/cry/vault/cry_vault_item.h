/* cryVaultItem: one entry of the identity vault, an identity under a stable identifier.
   Immutable; items compare by identity of the object. */
#pragma once

#include "cry/vault/cry_vault_item_type.h"
#include "cry/x509/cry_x509_identity.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryVaultItem cryVaultItem;

cryVaultItem *cryVaultItemCreateIdentity(pbIdentifier *identifier, cryX509Identity *identity);

pbIdentifier *cryVaultItemIdentifier(cryVaultItem *item);
PB_INT cryVaultItemType(cryVaultItem *item);
PB_BOOL cryVaultItemIsIdentity(cryVaultItem *item);
/* Null for an item of another type. */
cryX509Identity *cryVaultItemIdentity(cryVaultItem *item);

/* {"identifier" (32 upper-case hexadecimal digits), "type" (the enumerant name), "identity"
   (its store, with the private key when asked)}. */
pbStore *cryVaultItemStore(cryVaultItem *item, PB_BOOL includePrivateKey);
/* Null unless the identifier is valid text, the type names an item type and the identity is a
   store. */
cryVaultItem *cryVaultItemTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_VAULT_ITEM, cryVaultItem, cryVaultItem);

/* The vault item type enum. */
#include "cry/vault/cry_vault_item_type.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Pairs the one item type, 0, with its enumerant name for the conversions between text and number.
constexpr pb::NamedValue kVaultItemTypes[] = {PB_NAMED(CRY_VAULT_ITEM_TYPE_IDENTITY)};
PB_ENUM_DEFINE(cryVaultItemType, cry___VaultItemType, kVaultItemTypes, CRY_VAULT_ITEM_TYPE_OK, type);

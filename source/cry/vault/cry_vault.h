/* The identity vault: the process-wide keeper of identities under stable identifiers, kept in
   one store file of the product's data directory, and the signal that tells its followers of
   every change. */
#pragma once

#include "cry/vault/cry_vault_item.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* The item under the identifier, or null. */
cryVaultItem *cryVaultItemByIdentifier(pbIdentifier *identifier);
/* Every item, in identifier order. */
pbVector *cryVaultItemsVector(void);
/* Replaces an item of the same identifier and fires the update signal; nothing after the halt.
   Neither saves the file. */
void cryVaultSetItem(cryVaultItem *item);
/* Fires the update signal also when there was no such item. */
void cryVaultDelItem(pbIdentifier *identifier);

/* On the current update signal, which fires once, at the next change: re-register after it.
   Ignored after the halt. */
void cryVaultUpdateAddSignalable(pbSignalable *signalable);
void cryVaultUpdateDelSignalable(pbSignalable *signalable);

PB_EXTERN_C_END

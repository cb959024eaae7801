/* The internal functions of cry_vault.h: the vault file's load and save and the vault's store. */
#pragma once

#include "cry/vault/cry_vault.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

/* Reads the main file, else the backup, and restores the vault from the first that is a vault
   file (or has no header); false when halted, without a data directory or with neither. The
   module start-up runs it as cry___VaultLoad. */
PB_BOOL cry___VaultTryLoad(void);
/* Writes the vault (items with their private keys): the backup first when a main file exists,
   then the main file, each replaced whole with mode 0600; true when the main file was written.
   A failed main write leaves the backup alone, which then holds the new content. */
PB_BOOL cry___VaultSave(void);
/* {"items": [item store, ...]} in identifier order, with the private keys. */
pbStore *cry___VaultStore(void);
/* Replaces every item by those of the store's "items" that restore (a later identifier wins) and
   fires the update signal; false only when halted. */
PB_BOOL cry___VaultTryRestore(pbStore *store);
/* The module halt runs it: the vault empties, fires the update signal and from then on ignores
   every change. */
void cry___VaultHalt(void);
/* The main file's path (backup false) or the backup's; null without a data directory. */
pbPath *cry___VaultFilePath(PB_BOOL backup);

PB_EXTERN_C_END

/* The internal functions of cs_config_store.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/config/cs_config_store.h"

PB_EXTERN_C_BEGIN

/* The main file (backup false) or the backup; null without a data directory. */
pbPath *cs___ConfigStoreFilePath(PB_BOOL backup);

/* False when the store is nested too deep to read back or the sink fails. Abort on null. */
PB_BOOL cs___ConfigStoreSaveToByteSink(pbStore *config, pbByteSink *byteSink);
/* Replaces the file whole; false with the file untouched otherwise. Abort on null. */
PB_BOOL cs___ConfigStoreSaveToFile(pbStore *config, pbPath *path);
/* The main file, then the backup; false at the first failure, which leaves that file and those
   not yet written as they were. Aborts on null. */
PB_BOOL cs___ConfigStoreSave(pbStore *config);

/* The store, or null for a file that cannot be read, does not decode, names another type or holds
   an empty store. Aborts on null. */
pbStore *cs___ConfigStoreLoadFromFile(pbPath *path);
/* The main file, else the backup; null when both are refused. */
pbStore *cs___ConfigStoreLoad(void);
/* The same, telling which file gave the store (*usedPath, null when none) and why the main file
   was refused (*mainError, a CS___CONFIG_STORE_FILE_ code, with the decoder's error in
   *mainDecodeError when it did not decode). Every out parameter is optional and always set,
   an object one replacing (and releasing) what the caller's variable held. */
pbStore *cs___ConfigStoreLoadReporting(pbPath **usedPath, PB_INT *mainError, pbStoreDecodeError **mainDecodeError);

PB_EXTERN_C_END

/* The configuration file's internal functions that the main library binds: loads and saves of the
   system configuration by its configuration tasks. */
#pragma once

#include "cs/config/cs_config_store.h"

PB_EXTERN_C_BEGIN

/* The main file (backup false) or the backup; null without a data directory. */
pbPath *cs___ConfigStoreFilePath(PB_BOOL backup);

/* Replaces the file whole; false with the file untouched otherwise. Abort on null. */
PB_BOOL cs___ConfigStoreSaveToFile(pbStore *config, pbPath *path);
/* The main file, then the backup; false at the first failure, which leaves that file and those
   not yet written as they were. Aborts on null. */
PB_BOOL cs___ConfigStoreSave(pbStore *config);

/* The store, or null for a file that cannot be read, does not decode, names another type or holds
   an empty store. Aborts on null. */
pbStore *cs___ConfigStoreLoadFromFile(pbPath *path);
/* The same, telling why a file was refused (*error, a CS___CONFIG_STORE_FILE_ code, with the
   decoder's error in *decodeError when it did not decode). The out parameters are optional and
   always set as cs___ConfigStoreLoadReporting sets them. */
pbStore *cs___ConfigStoreLoadFromFileReporting(pbPath *path, PB_INT *error, pbStoreDecodeError **decodeError);
/* The main file, else the backup; null when both are refused. */
pbStore *cs___ConfigStoreLoad(void);
/* The same, telling which file gave the store (*usedPath, null when none) and why the main file
   was refused (*mainError, a CS___CONFIG_STORE_FILE_ code, with the decoder's error in
   *mainDecodeError when it did not decode). Every out parameter is optional and always set,
   an object one replacing (and releasing) what the caller's variable held. */
pbStore *cs___ConfigStoreLoadReporting(pbPath **usedPath, PB_INT *mainError, pbStoreDecodeError **mainDecodeError);

PB_EXTERN_C_END

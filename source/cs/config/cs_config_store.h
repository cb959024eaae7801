/* The configuration file: the system configuration kept as a store file of type CS_CONFIG in the
   runtime's data directory, twice (cs.qjconfig and its backup cs-backup.qjconfig). Every file is
   replaced whole (a temporary beside it, synced, renamed; mode 0600, as it holds private keys), its
   body braced so that a cut file never reads; a failed save leaves the file as it was. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbByteSink pbByteSink;
typedef struct pbPath pbPath;
typedef struct pbStore pbStore;
typedef struct pbStoreDecodeError pbStoreDecodeError;

/* Why a file was refused on load. */
#define CS___CONFIG_STORE_FILE_OK ((PB_INT)0)
#define CS___CONFIG_STORE_FILE_NO_PATH ((PB_INT)1)     /* the runtime has no data directory */
#define CS___CONFIG_STORE_FILE_UNREADABLE ((PB_INT)2)  /* missing or not readable */
#define CS___CONFIG_STORE_FILE_UNDECODABLE ((PB_INT)3) /* not a store file (cut, damaged) */
#define CS___CONFIG_STORE_FILE_FOREIGN ((PB_INT)4)     /* a header of another type */
#define CS___CONFIG_STORE_FILE_EMPTY ((PB_INT)5)       /* no member at all (cut after its header) */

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

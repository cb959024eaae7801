/* The configuration file: the system configuration kept as a store file of type CS_CONFIG in the
   runtime's data directory, twice (cs.qjconfig and its backup cs-backup.qjconfig). Every file is
   replaced whole (a temporary beside it, synced, renamed; mode 0600, as it holds private keys), its
   body braced so that a cut file never reads; a failed save leaves the file as it was. */
#pragma once

#include "pb/io/pb_path_file.h"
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
#define CS___CONFIG_STORE_FILE_NOT_REGULAR ((PB_INT)6) /* a directory, device, FIFO or socket */
#define CS___CONFIG_STORE_FILE_TOO_LARGE ((PB_INT)7)   /* over CS___CONFIG_STORE_MAX_FILE_BYTES */

/* Larger files are refused unread: a configuration runs to a few megabytes at most. */
#define CS___CONFIG_STORE_MAX_FILE_BYTES PB___PATH_FILE_MAX_BYTES

PB_EXTERN_C_END

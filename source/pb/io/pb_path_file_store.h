/* Store files by path: the whole file read and decoded as a store with its header record, or a
   store encoded with its header record and written whole. */
#pragma once

#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbStoreHeader pbStoreHeader;

/* The store, or null (no file, a file that does not decode, one that is no regular file or holds
   more than PB___PATH_FILE_MAX_BYTES, which is refused unread); *storeHeader (optional) is set to
   null first and receives the header record found. Errors name the file as their location. */
pbStore *pbPathFileReadStore(pbPath *path, pbStoreHeader **storeHeader);
/* False also for a store nested deeper than the store readers accept (nothing is written). */
PB_BOOL pbPathFileWriteStore(pbPath *path, pbStore *store, pbStoreHeader *storeHeader);

PB_EXTERN_C_END

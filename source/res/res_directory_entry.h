/* One entry of a directory listing: whether it is a directory (any other kind of file is not). A
   value with copy on write and a store form {"directory": bool}. The type is written with its
   tag, struct resDirectoryEntry: the plain name is the listing's look-up, resDirectoryEntry(). */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

struct resDirectoryEntry;
typedef struct pbStore pbStore;

/* Not a directory. */
struct resDirectoryEntry *resDirectoryEntryCreate(void);
struct resDirectoryEntry *resDirectoryEntryCreateFrom(struct resDirectoryEntry *entry);

PB_BOOL resDirectoryEntryDirectory(struct resDirectoryEntry *entry);
void resDirectoryEntrySetDirectory(struct resDirectoryEntry **entry, PB_BOOL directory);

pbStore *resDirectoryEntryStore(struct resDirectoryEntry *entry);
/* Never fails: a missing or unreadable "directory" leaves the entry not a directory. */
struct resDirectoryEntry *resDirectoryEntryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(res, RES_DIRECTORY_ENTRY, resDirectoryEntry, struct resDirectoryEntry);

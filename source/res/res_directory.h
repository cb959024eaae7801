/* Directory listings: the name of the listed directory and its entries by name component, always
   in component order (code point by code point). A value with copy on write; its store form
   {"name": text, "entries": [{"nc": text, "entry": {...}}, ...]} travels over IPC. */
#pragma once

#include "res/res_directory_entry.h"
#include "res/res_name.h"

PB_EXTERN_C_BEGIN

typedef struct resDirectory resDirectory;

resDirectory *resDirectoryCreate(resName *name);
resDirectory *resDirectoryCreateFrom(resDirectory *dir);

resName *resDirectoryName(resDirectory *dir);
void resDirectorySetName(resDirectory **dir, resName *name);

PB_INT resDirectoryLength(resDirectory *dir);
pbString *resDirectoryNameComponentAt(resDirectory *dir, PB_INT idx);
struct resDirectoryEntry *resDirectoryEntryAt(resDirectory *dir, PB_INT idx);

/* Each of these aborts on a component that is not valid in a name. */
struct resDirectoryEntry *resDirectoryEntry(resDirectory *dir, pbString *nc);
PB_BOOL resDirectoryHasEntry(resDirectory *dir, pbString *nc);
void resDirectorySetEntry(resDirectory **dir, pbString *nc, struct resDirectoryEntry *entry);
void resDirectoryDelEntry(resDirectory **dir, pbString *nc);
void resDirectoryClear(resDirectory **dir);

pbStore *resDirectoryStore(resDirectory *dir);
/* Null without a valid "name"; elements of "entries" that are no store, lack "nc" or "entry" or
   whose "nc" is no valid component are passed over, a later "nc" replaces an earlier one. */
resDirectory *resDirectoryTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(res, RES_DIRECTORY, resDirectory, resDirectory);

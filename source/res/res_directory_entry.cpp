/* One entry of a directory listing. */
#include "res/res_directory_entry.h"

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Wraps a single flag in a counted object and carries it to and from a store under the key
// "directory". The setter is the one place that changes an existing entry for callers, and it
// first makes the entry private through resDirectoryEntryCreateFrom, so other holders keep the old
// value.
struct resDirectoryEntry {
    pbObj obj;
    PB_BOOL directory;
};

PB_TYPE_DEFINE(res, RES_DIRECTORY_ENTRY, resDirectoryEntry, struct resDirectoryEntry, nullptr, nullptr, nullptr);

extern "C" {

struct resDirectoryEntry *resDirectoryEntryCreate(void) { return resDirectoryEntryCreateObj(); }

struct resDirectoryEntry *resDirectoryEntryCreateFrom(struct resDirectoryEntry *entry)
{
    PB_ASSERT(entry);
    auto *copy = resDirectoryEntryCreateObj();
    copy->directory = entry->directory;
    return copy;
}

PB_BOOL resDirectoryEntryDirectory(struct resDirectoryEntry *entry)
{
    PB_ASSERT(entry);
    return entry->directory;
}

void resDirectoryEntrySetDirectory(struct resDirectoryEntry **entry, PB_BOOL directory)
{
    PB_ASSERT(entry);
    PB_ASSERT(*entry);
    // The caller's pointer may be replaced by a private copy here. Any nonzero argument is kept as
    // PB_TRUE, so 4 is stored as PB_TRUE.
    pb::makePrivate(entry, resDirectoryEntryCreateFrom)->directory = directory ? PB_TRUE : PB_FALSE;
}

pbStore *resDirectoryEntryStore(struct resDirectoryEntry *entry)
{
    PB_ASSERT(entry);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(store.ptr(), "directory", -1, entry->directory);
    return store.release();
}

struct resDirectoryEntry *resDirectoryEntryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto *entry = resDirectoryEntryCreateObj();
    PB_BOOL directory = PB_FALSE;
    // Without a readable value the new entry keeps its initial state.
    if (pbStoreValueBoolCstr(store, &directory, "directory", -1)) entry->directory = directory ? PB_TRUE : PB_FALSE;
    return entry;
}

}  // extern "C"

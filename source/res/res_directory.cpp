/* Directory listings: a name and a dictionary from component to entry. */
#include "res/res_directory.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps a directory listing as a reference-counted object that is copied before it is changed.
// Functions that change it take the address of the caller's pointer and go through makePrivate,
// which may put a copy from resDirectoryCreateFrom there, so that other holders keep the listing
// they had. Functions that only read take the plain pointer. resDirectoryStore and
// resDirectoryTryRestore turn the object into a pbStore with "name" and "entries" and back again.
struct resDirectory {
    pbObj obj;
    resName *name;
    pbDict *entries;
};

namespace {

// Releases the two fields, not the object itself. They are filled in only after
// resDirectoryCreateObj has returned, hence the null checks.
void directoryFree(pbObj *obj)
{
    auto *dir = (resDirectory *)obj;
    if (dir->name) resNameRelease(dir->name);
    if (dir->entries) pbDictRelease(dir->entries);
}

}  // namespace

PB_TYPE_DEFINE(res, RES_DIRECTORY, resDirectory, resDirectory, directoryFree, nullptr, nullptr);

namespace {

// Every change must take its field through the pointer returned here, because *dir may be a
// different object after the call.
resDirectory *makePrivate(resDirectory **dir)
{
    PB_ASSERT(dir);
    PB_ASSERT(*dir);
    return pb::makePrivate(dir, resDirectoryCreateFrom);
}

/* Every element written, the entries array also when empty, so readers need no defaults. */
pbStore *entriesStore(pbDict *entries)
{
    auto array = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbDictLength(entries);
    for (PB_INT i = 0; i < length; i++) {
        auto nc = pb::adopt(pbStringFrom(pbDictKeyAt(entries, i)));
        auto entry = pb::adopt(resDirectoryEntryFrom(pbDictValueAt(entries, i)));
        auto entryStore = pb::adopt(resDirectoryEntryStore(entry.get()));
        auto element = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(element.ptr(), "nc", -1, nc.get());
        pbStoreSetStoreCstr(element.ptr(), "entry", -1, entryStore.get());
        pbStoreAppendStore(array.ptr(), element.get());
    }
    // The pb::adopt holders drop their references at the end of each scope. release() takes the
    // array out of its holder and hands that reference to the caller; without it the array would
    // be released on return.
    return array.release();
}

// Skips what it cannot use instead of failing: an element that is no store, a missing or invalid
// "nc", or a missing "entry". Of three elements whose second lacks "nc", the first and third are
// restored.
void restoreEntries(resDirectory **dir, pbStore *array)
{
    const PB_INT length = pbStoreLength(array);
    for (PB_INT i = 0; i < length; i++) {
        if (!pbStoreHasStoreAt(array, i)) continue;
        auto element = pb::adopt(pbStoreStoreAt(array, i));
        auto nc = pb::adopt(pbStoreValueCstr(element.get(), "nc", -1));
        // resDirectorySetEntry asserts a valid component, so stored text has to be checked here or
        // bad data would end in a failed assertion.
        if (!nc || !resNameComponentOk(nc.get())) continue;
        auto entryStore = pb::adopt(pbStoreStoreCstr(element.get(), "entry", -1));
        if (!entryStore) continue;
        auto entry = pb::adopt(resDirectoryEntryRestore(entryStore.get()));
        resDirectorySetEntry(dir, nc.get(), entry.get());
    }
}

}  // namespace

extern "C" {

resDirectory *resDirectoryCreate(resName *name)
{
    PB_ASSERT(name);
    auto *dir = resDirectoryCreateObj();
    dir->name = resNameRetain(name);
    dir->entries = pbDictCreate();
    return dir;
}

// A shallow copy: name and dictionary are shared by taking references. That suffices because later
// changes pass the address of the copy's own field to the pbDict functions, which must leave a
// shared dictionary as it is and update only that pointer.
resDirectory *resDirectoryCreateFrom(resDirectory *dir)
{
    PB_ASSERT(dir);
    auto *copy = resDirectoryCreateObj();
    copy->name = resNameRetain(dir->name);
    copy->entries = pbDictRetain(dir->entries);
    return copy;
}

resName *resDirectoryName(resDirectory *dir)
{
    PB_ASSERT(dir);
    return resNameRetain(dir->name);
}

void resDirectorySetName(resDirectory **dir, resName *name)
{
    PB_ASSERT(name);
    // The new name is retained before pb::replace runs, so setting the name the directory already
    // holds cannot drop its last reference.
    pb::replace(&makePrivate(dir)->name, resNameRetain(name));
}

PB_INT resDirectoryLength(resDirectory *dir)
{
    PB_ASSERT(dir);
    return pbDictLength(dir->entries);
}

// The index is a position in the same dictionary that resDirectoryEntryAt reads, so equal indexes
// give a component and its entry as long as the directory is not changed in between.
pbString *resDirectoryNameComponentAt(resDirectory *dir, PB_INT idx)
{
    PB_ASSERT(dir);
    return pbStringFrom(pbDictKeyAt(dir->entries, idx));
}

struct resDirectoryEntry *resDirectoryEntryAt(resDirectory *dir, PB_INT idx)
{
    PB_ASSERT(dir);
    return resDirectoryEntryFrom(pbDictValueAt(dir->entries, idx));
}

struct resDirectoryEntry *resDirectoryEntry(resDirectory *dir, pbString *nc)
{
    PB_ASSERT(dir);
    PB_ASSERT(nc);
    PB_ASSERT(resNameComponentOk( nc ));
    return resDirectoryEntryFrom(pbDictStringKey(dir->entries, nc));
}

PB_BOOL resDirectoryHasEntry(resDirectory *dir, pbString *nc)
{
    PB_ASSERT(dir);
    PB_ASSERT(nc);
    PB_ASSERT(resNameComponentOk( nc ));
    return pbDictHasStringKey(dir->entries, nc);
}

void resDirectorySetEntry(resDirectory **dir, pbString *nc, struct resDirectoryEntry *entry)
{
    PB_ASSERT(nc);
    PB_ASSERT(resNameComponentOk( nc ));
    PB_ASSERT(entry);
    pbDictSetStringKey(&makePrivate(dir)->entries, nc, resDirectoryEntryObj(entry));
}

void resDirectoryDelEntry(resDirectory **dir, pbString *nc)
{
    PB_ASSERT(nc);
    PB_ASSERT(resNameComponentOk( nc ));
    pbDictDelStringKey(&makePrivate(dir)->entries, nc);
}

void resDirectoryClear(resDirectory **dir) { pbDictClear(&makePrivate(dir)->entries); }

pbStore *resDirectoryStore(resDirectory *dir)
{
    PB_ASSERT(dir);
    auto store = pb::adopt(pbStoreCreate());
    auto nameText = pb::adopt(resNameEncode(dir->name));
    pbStoreSetValueCstr(store.ptr(), "name", -1, nameText.get());
    auto entries = pb::adopt(entriesStore(dir->entries));
    pbStoreSetStoreCstr(store.ptr(), "entries", -1, entries.get());
    return store.release();
}

// Strict about the name and lenient about the rest: a missing or undecodable name returns null,
// while a missing "entries" gives an empty directory.
resDirectory *resDirectoryTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto nameText = pb::adopt(pbStoreValueCstr(store, "name", -1));
    auto name = pb::adopt(nameText ? resNameTryDecode(nameText.get()) : nullptr);
    if (!name) return nullptr;
    auto dir = pb::adopt(resDirectoryCreate(name.get()));
    auto entries = pb::adopt(pbStoreStoreCstr(store, "entries", -1));
    if (entries) restoreEntries(dir.ptr(), entries.get());
    return dir.release();
}

}  // extern "C"

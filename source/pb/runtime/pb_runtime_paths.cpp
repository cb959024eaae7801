/* Runtime paths: a range map from path kind to directory path. */
#include "pb/runtime/pb_runtime_paths.h"

#include "pb/base/pb_range_map.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps one directory path per kind in a range map whose integer key is the kind. A setter
// receives the address of the caller's pointer, first makes the object private, which may put a
// copy in its place, and only then changes the map, so other holders keep the old table. A copy
// starts out sharing the source's map through a second reference. Storing and restoring translate
// the table to and from a store keyed by kind name, leaving out what cannot be converted.
struct pb___RuntimePaths {
    pbObj obj;
    pbRangeMap *map;
};

namespace {

// The map is assigned only after pbRuntimePathsCreateObj has returned the object, so the pointer
// can still be null here.
void pathsFree(pbObj *obj)
{
    auto *paths = (pb___RuntimePaths *)obj;
    if (paths->map) pbRangeMapRelease(paths->map);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_RUNTIME_PATHS, pbRuntimePaths, pb___RuntimePaths, pathsFree, nullptr, nullptr);

namespace {

// May replace *paths, so a setter has to call it before it takes the address of the map.
void makePrivate(pb___RuntimePaths **paths)
{
    PB_ASSERT(paths);
    PB_ASSERT(*paths);
    pb::makePrivate(paths, pbRuntimePathsCreateFrom);
}

}  // namespace

extern "C" {

pb___RuntimePaths *pbRuntimePathsCreate(void)
{
    pb___RuntimePaths *paths = pbRuntimePathsCreateObj();
    paths->map = pbRangeMapCreate();
    return paths;
}

pb___RuntimePaths *pbRuntimePathsCreateFrom(pb___RuntimePaths *source)
{
    PB_ASSERT(source);
    pb___RuntimePaths *paths = pbRuntimePathsCreateObj();
    paths->map = pbRangeMapRetain(source->map);
    return paths;
}

// The caller owns the returned reference; pbRuntimePathsStore, for one, adopts it.
pbPath *pbRuntimePathsPath(pb___RuntimePaths *paths, PB_INT rtp)
{
    PB_ASSERT(paths);
    PB_ASSERT(PB_RUNTIME_PATH_OK( rtp ));
    pbObj *path = pbRangeMapIntKey(paths->map, rtp);
    return path ? pbPathFrom(path) : nullptr;
}

PB_BOOL pbRuntimePathsHasPath(pb___RuntimePaths *paths, PB_INT rtp)
{
    PB_ASSERT(paths);
    PB_ASSERT(PB_RUNTIME_PATH_OK( rtp ));
    return pbRangeMapHasIntKey(paths->map, rtp);
}

void pbRuntimePathsSetPath(pb___RuntimePaths **paths, PB_INT rtp, pbPath *path)
{
    PB_ASSERT(PB_RUNTIME_PATH_OK( rtp ));
    PB_ASSERT(path);
    // Restoring also inserts through this function, so this check upholds the directory rule for
    // the whole table.
    PB_ASSERT(pbPathFlags( path ) & PB_PATH_FLAG_DIRECTORY);
    makePrivate(paths);
    pbRangeMapSetIntKey(&(*paths)->map, rtp, pbPathObj(path));
}

void pbRuntimePathsDelPath(pb___RuntimePaths **paths, PB_INT rtp)
{
    PB_ASSERT(PB_RUNTIME_PATH_OK( rtp ));
    makePrivate(paths);
    pbRangeMapDelIntKey(&(*paths)->map, rtp);
}

pbStore *pbRuntimePathsStore(pb___RuntimePaths *paths)
{
    PB_ASSERT(paths);
    auto store = pb::adopt(pbStoreCreate());
    for (PB_INT rtp = 0; rtp < PB_RUNTIME_PATH_COUNT; rtp++) {
        auto path = pb::adopt(pbRuntimePathsPath(paths, rtp));
        if (!path) continue;
        auto text = pb::adopt(pbPathTryEncode(path.get()));
        // A path without a text form is left out like an absent kind, so the store can hold fewer
        // entries than the table.
        if (!text) continue;
        auto name = pb::adopt(pbRuntimePathToString(rtp));
        pbStoreSetValue(store.ptr(), name.get(), text.get());
    }
    return store.release();
}

// Starts from an empty table and adds what can be read, so an empty store gives an empty table,
// not null. If two members name the same kind, the later one wins.
pb___RuntimePaths *pbRuntimePathsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto paths = pb::adopt(pbRuntimePathsCreate());
    PB_INT length = pbStoreLength(store);
    for (PB_INT i = 0; i < length; i++) {
        auto address = pb::adopt(pbStoreAddressAt(store, i));
        PB_INT rtp = pbRuntimePathFromString(address.get());
        if (!PB_RUNTIME_PATH_OK( rtp )) continue;
        auto text = pb::adopt(pbStoreValueAt(store, i));
        if (!text) continue;
        auto path = pb::adopt(pbPathTryDecode(text.get()));
        // Tested here because pbRuntimePathsSetPath asserts the flag, while a bad store entry is
        // merely to be skipped.
        if (!path || !(pbPathFlags(path.get()) & PB_PATH_FLAG_DIRECTORY)) continue;
        pbRuntimePathsSetPath(paths.ptr(), rtp, path.get());
    }
    return paths.release();
}

}  // extern "C"

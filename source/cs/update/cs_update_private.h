/* What the files of the update documents and of the component system's migrations share: their key
   texts, made at start-up and released at shutdown, and the frame of a migration, which runs while
   the module's stored major version has not reached the one it produces (a missing version counts
   as oldest) and afterwards writes that version, also when it changed nothing. */
#pragma once

#include <cstddef>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/cs_module.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"

namespace cs {

/* One key text: where it is kept and its text. */
struct KeyText {
    pbString **slot;
    const char *text;
};

template <size_t N>
void startKeyTexts(const KeyText (&keys)[N])
{
    for (const KeyText &key : keys) *key.slot = pbStringCreateFromCstr(key.text, -1);
}

template <size_t N>
void stopKeyTexts(const KeyText (&keys)[N])
{
    for (const KeyText &key : keys) {
        pbStringRelease(*key.slot);
        *key.slot = cs___Invalid<pbString>();
    }
}

/* One of the component system's migrations: its registration, the version it writes and the last
   major version it still rewrites. */
struct Migration {
    csUpdateBackend *backend;
    pb___ModuleVersion *version;
    PB_INT lastMajor;
};

template <size_t N>
void startMigration(Migration &migration, const char *date, csUpdateFunc func, const KeyText (&keys)[N])
{
    startKeyTexts(keys);
    migration.version = pbModuleVersionCreate(migration.lastMajor + 1, 0, 0, 0);
    migration.backend = csUpdateBackendCreateCstr(date, -1, func, nullptr);
}

template <size_t N>
void stopMigration(Migration &migration, const KeyText (&keys)[N])
{
    csUpdateBackendRelease(migration.backend);
    migration.backend = cs___Invalid<csUpdateBackend>();
    pbModuleVersionRelease(migration.version);
    migration.version = cs___Invalid<pb___ModuleVersion>();
    stopKeyTexts(keys);
}

/* The frame of a migration of the cs module: unless the stored major version is above lastMajor,
   writes back every listed object that rewrite gives a new update object for (null: unchanged),
   then the migration's version. */
template <class List, class Rewrite>
void runMigration(csUpdate **update, const Migration &migration, List list, Rewrite rewrite)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    auto stored = pb::adopt(csUpdateModuleVersion(*update, csModule()));
    if (stored && pbModuleVersionMajor(stored.get()) > migration.lastMajor) return;
    pb::Ref<struct csUpdateObjects> objects = pb::adopt(list(*update));
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        pb::Ref<struct csUpdateObject> rewritten = rewrite(pb::adopt(csUpdateObjectsObjectAt(objects.get(), i)));
        if (rewritten) csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(objects.get(), i)).get(), rewritten.get());
    }
    csUpdateSetModuleVersion(update, csModule(), migration.version);
}

}  // namespace cs

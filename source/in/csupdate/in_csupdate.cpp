/* The frame of the networking module's migrations and their registration with the update table. */
#include "in/csupdate/in_csupdate_private.h"

#include "in/in_module.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace in::csupdate {

// Puts every dated migration into one frame. start fills in the two objects a Migration holds, the
// backend and the target version; run compares the stored version with the migration's threshold,
// calls the rewrite and records the target; stop drops both objects again. Rewrites use
// rewriteEach to pass object configurations through a function and back into the document. start
// has to come before run, because run records migration.target.
void start(Migration &migration)
{
    migration.target = pbModuleVersionTryCreateFromCstr(migration.version, -1);
    PB_ASSERT(migration.target);
    migration.backend = csUpdateBackendCreateCstr(migration.date, -1, migration.func, nullptr);
}

void stop(Migration &migration)
{
    pb::replace(&migration.backend, nullptr);
    pb::replace(&migration.target, nullptr);
}

void run(csUpdate **update, const Migration &migration, void (*rewrite)(csUpdate **update))
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    auto stored = pb::adopt(csUpdateModuleVersion(*update, inModule()));
    // A document without a stored version is rewritten too. With lastMajor 7, a stored 7.x is
    // migrated and 8.0 returns here untouched.
    if (stored && pbModuleVersionMajor(stored.get()) > migration.lastMajor) return;
    rewrite(update);
    csUpdateSetModuleVersion(update, inModule(), migration.target);
}

void rewriteEach(csUpdate **update, struct csUpdateObjects *objects, void (*rewrite)(pbStore **config))
{
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects); i++) {
        auto object = pb::adopt(csUpdateObjectsObjectAt(objects, i));
        auto config = pb::adopt(csUpdateObjectConfig(object.get()));
        pbStore **store = config.ptr();
        PB_ASSERT(*store);
        rewrite(store);
        // Both write-backs are needed: the rewritten store goes into the object, then the object
        // into the document under its name.
        csUpdateObjectSetConfig(object.ptr(), config.get());
        csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(objects, i)).get(), object.get());
    }
}

struct csUpdateObjects *objectsBySortName(csUpdate *update, const char *sortName)
{
    return csUpdateObjectsBySortName(update, pb::adopt(pbStringCreateFromCstr(sortName, -1)).get());
}

}  // namespace in::csupdate

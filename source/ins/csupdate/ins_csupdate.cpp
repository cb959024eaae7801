/* The frame of the module's migrations and their registration with the update table. */
#include "ins/csupdate/ins_csupdate_private.h"

#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace ins::csupdate {

// Aborts when the migration's version text does not parse, so a started migration has a target for
// run to record.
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
    auto stored = pb::adopt(csUpdateModuleVersion(*update, migration.module()));
    // With lastMajor 14, a stored 14.2 is rewritten and a stored 15.0 is left alone; no stored
    // version counts as old.
    if (stored && pbModuleVersionMajor(stored.get()) > migration.lastMajor) return;
    rewrite(update);
    // Recorded after the rewrite; the new major exceeds lastMajor, so running again changes
    // nothing.
    csUpdateSetModuleVersion(update, migration.module(), migration.target);
}

}  // namespace ins::csupdate

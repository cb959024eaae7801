/* The "systemUpdate" parameters: one non-empty initiator, which a setter cannot empty either, so
   whatever the store holds restores. */
#include "zna_admin/rexec/zna_admin_rexec_function_system_update_options.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps one string reference and carries it between creation, the store form and copy-on-write
// edits. Copying and restoring both go through Create, so its check for a non-empty text covers
// them too. The setter writes the field directly and therefore repeats that check before it edits.
struct znaAdminRexecFunctionSystemUpdateOptions {
    pbObj obj;
    pbString *initiator;
};

namespace {

void systemUpdateOptionsFree(pbObj *obj)
{
    pb::replace(&znaAdminRexecFunctionSystemUpdateOptionsFrom(obj)->initiator, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_SYSTEM_UPDATE_OPTIONS, znaAdminRexecFunctionSystemUpdateOptions,
               znaAdminRexecFunctionSystemUpdateOptions, systemUpdateOptionsFree, nullptr, nullptr);

extern "C" {

znaAdminRexecFunctionSystemUpdateOptions *znaAdminRexecFunctionSystemUpdateOptionsCreate(pbString *initiator)
{
    PB_ASSERT(initiator && pbStringLength( initiator ) > 0);
    auto *options = znaAdminRexecFunctionSystemUpdateOptionsCreateObj();
    options->initiator = pbStringRetain(initiator);
    return options;
}

znaAdminRexecFunctionSystemUpdateOptions *znaAdminRexecFunctionSystemUpdateOptionsCreateFrom(
    znaAdminRexecFunctionSystemUpdateOptions *source)
{
    PB_ASSERT(source);
    // The copy shares the string and holds its own reference to it; edits replace the field and
    // leave the string alone.
    return znaAdminRexecFunctionSystemUpdateOptionsCreate(source->initiator);
}

pbStore *znaAdminRexecFunctionSystemUpdateOptionsStore(znaAdminRexecFunctionSystemUpdateOptions *options)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "initiator", -1, options->initiator);
    return store.release();
}

znaAdminRexecFunctionSystemUpdateOptions *znaAdminRexecFunctionSystemUpdateOptionsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto initiator = pb::adopt(pbStoreValueCstr(store, "initiator", -1));
    // Tested here so that a bad store gives null and never reaches the assertion in Create: a
    // missing entry or a text of length 0 is turned down, a text of length 1 is accepted.
    if (!initiator || pbStringLength(initiator.get()) == 0) return nullptr;
    return znaAdminRexecFunctionSystemUpdateOptionsCreate(initiator.get());
}

pbString *znaAdminRexecFunctionSystemUpdateOptionsInitiator(znaAdminRexecFunctionSystemUpdateOptions *options)
{
    PB_ASSERT(options);
    return pbStringRetain(options->initiator);
}

void znaAdminRexecFunctionSystemUpdateOptionsSetInitiator(znaAdminRexecFunctionSystemUpdateOptions **options,
                                                          pbString *initiator)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    PB_ASSERT(initiator);
    PB_ASSERT(pbStringLength( initiator ) > 0);
    // This may put a private copy into *options, so the write must go through the returned
    // pointer.
    auto *own = pb::makePrivate(options, znaAdminRexecFunctionSystemUpdateOptionsCreateFrom);
    // The new reference is taken before the old one is dropped, so setting the string already held
    // works.
    pb::replace(&own->initiator, pbStringRetain(initiator));
}

}  // extern "C"

/* The remote execution options: the command and parameters by hand, the request time-out and its
   default marker through the settings table. No compare function: two options are equal only
   when they are the same object. */
#include "zna_admin/rexec/zna_admin_rexec_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Keeps a command, optional parameters and a time-out, and carries them to and from a store. The
// time-out sits in a slot matched by index to this table, which supplies the name, the default and
// the lower bound when slots are reset, stored, restored or set back. Every setter first obtains a
// private object through rexecOptionsEditable, so other holders of a shared one do not see the
// change.
constexpr pb::options::Setting kRequestTimeout[] = {
    pb::options::integer("requestTimeout", ZNA_ADMIN_REXEC_OPTIONS_REQUEST_TIMEOUT_DEFAULT, 0),
};

}  // namespace

struct znaAdminRexecOptions {
    pbObj obj;
    // Not null once created, but it may be empty: Create and the setter check for null alone.
    pbString *command;
    // Null stands for no parameters; a store without entries still counts as having them.
    pbStore *parameters;
    // One slot for each entry of kRequestTimeout, in the same order; a further setting must
    // lengthen both.
    pb::options::Slot requestTimeout[1];
};

namespace {

void rexecOptionsFree(pbObj *obj)
{
    auto *options = znaAdminRexecOptionsFrom(obj);
    pb::replace(&options->command, nullptr);
    pb::replace(&options->parameters, nullptr);
    pb::options::release(options->requestTimeout);
}

// Setters must write through the pointer returned here, since *options may now be a fresh copy
// made by CreateFrom.
znaAdminRexecOptions *rexecOptionsEditable(znaAdminRexecOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, znaAdminRexecOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REXEC_OPTIONS, znaAdminRexecOptions, znaAdminRexecOptions, rexecOptionsFree,
               nullptr, nullptr);

extern "C" {

znaAdminRexecOptions *znaAdminRexecOptionsCreate(pbString *command)
{
    PB_ASSERT(command);
    auto options = pb::adopt(znaAdminRexecOptionsCreateObj());
    options->command = pbStringRetain(command);
    // Puts in 2000 with the default marker; CreateFrom takes the source's slots instead.
    pb::options::reset(options->requestTimeout, kRequestTimeout);
    return options.release();
}

znaAdminRexecOptions *znaAdminRexecOptionsCreateFrom(znaAdminRexecOptions *source)
{
    PB_ASSERT(source);
    auto options = pb::adopt(znaAdminRexecOptionsCreateObj());
    options->command = pbStringRetain(source->command);
    // The store is shared with the source by reference, its contents are not duplicated.
    if (source->parameters) options->parameters = pbStoreRetain(source->parameters);
    pb::options::copy(options->requestTimeout, source->requestTimeout);
    return options.release();
}

pbStore *znaAdminRexecOptionsStore(znaAdminRexecOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "command", -1, options->command);
    if (options->parameters) pbStoreSetStoreCstr(store.ptr(), "parameters", -1, options->parameters);
    // The marker decides, not the number: an untouched 2000 is left out unless full is set, while
    // a 2000 set by hand is written either way.
    pb::options::store(store.ptr(), options->requestTimeout, kRequestTimeout, full);
    return store.release();
}

znaAdminRexecOptions *znaAdminRexecOptionsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto command = pb::adopt(pbStoreValueCstr(store, "command", -1));
    if (!command) return nullptr;
    // Built with defaults first, so entries that the store lacks already have their values.
    auto options = pb::adopt(znaAdminRexecOptionsCreate(command.get()));
    auto parameters = pb::adopt(pbStoreStoreCstr(store, "parameters", -1));
    // The adopted reference moves into the field without another retain; the field of a new object
    // is null, so nothing is overwritten.
    if (parameters) options->parameters = parameters.release();
    pb::options::restore(store, options->requestTimeout, kRequestTimeout);
    return options.release();
}

pbString *znaAdminRexecOptionsCommand(znaAdminRexecOptions *options)
{
    PB_ASSERT(options);
    return pbStringRetain(options->command);
}

void znaAdminRexecOptionsSetCommand(znaAdminRexecOptions **options, pbString *command)
{
    PB_ASSERT(command);
    pb::replace(&rexecOptionsEditable(options)->command, pbStringRetain(command));
}

pbStore *znaAdminRexecOptionsParameters(znaAdminRexecOptions *options)
{
    PB_ASSERT(options);
    return options->parameters ? pbStoreRetain(options->parameters) : nullptr;
}

void znaAdminRexecOptionsSetParameters(znaAdminRexecOptions **options, pbStore *parameters)
{
    PB_ASSERT(parameters);
    pb::replace(&rexecOptionsEditable(options)->parameters, pbStoreRetain(parameters));
}

PB_BOOL znaAdminRexecOptionsHasParameters(znaAdminRexecOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->parameters != nullptr);
}

void znaAdminRexecOptionsDelParameters(znaAdminRexecOptions **options)
{
    // With no parameters set this changes no content, but it still makes the object private.
    pb::replace(&rexecOptionsEditable(options)->parameters, nullptr);
}

PB_INT znaAdminRexecOptionsRequestTimeout(znaAdminRexecOptions *options)
{
    PB_ASSERT(options);
    return options->requestTimeout[0].value;
}

void znaAdminRexecOptionsSetRequestTimeout(znaAdminRexecOptions **options, PB_INT requestTimeout)
{
    // The same bound as in the table, repeated because setValue is not given the table entry.
    PB_ASSERT(requestTimeout >= 0);
    pb::options::setValue(rexecOptionsEditable(options)->requestTimeout[0], requestTimeout);
}

PB_BOOL znaAdminRexecOptionsRequestTimeoutDefault(znaAdminRexecOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->requestTimeout[0].isDefault);
}

void znaAdminRexecOptionsSetRequestTimeoutDefault(znaAdminRexecOptions **options)
{
    // The slot does not know its default, so the table entry is passed along: after a value of 500
    // this brings back 2000 and the marker.
    pb::options::setDefault(rexecOptionsEditable(options)->requestTimeout[0], kRequestTimeout[0]);
}

}  // extern "C"

/* Trace channel options on one settings table (pb_options_table.h). */
#include "trio/ipc/trio_ipc_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Indexes both kSettings and the slots of an object, so the order here must match the rows of the
// table. SETTINGS comes last and is the length of both arrays, 3 at present; a new setting goes
// before it.
enum Setting : size_t { VERSION, FLAGS, REQUEST_TIMEOUT, SETTINGS };

/* No upper bound on the timeout: the server schedules it so that a time past the clock's range
   never fires. */
constexpr pb::options::Setting kSettings[SETTINGS] = {
    pb::options::enumeration("version", TRIO_VERSION_20191112, trioVersionToString, trioVersionFromString),
    pb::options::flags("flags", 0, trioFlagsToString, trioFlagsFromString, trioFlagsNormalize),
    pb::options::integer("requestTimeout", 2000, 0),
};

}  // namespace

struct trioIpcOptions {
    pbObj obj;
    // One slot per setting, holding its value as a PB_INT and the marker for the default. Version,
    // flags and timeout can therefore share the helpers below.
    pb::options::Slot settings[SETTINGS];
};

namespace {

void ipcOptionsFree(pbObj *obj) { pb::options::release(trioIpcOptionsFrom(obj)->settings); }

PB_INT ipcOptionsCompare(pbObj *a, pbObj *b)
{
    return pb::options::compare(trioIpcOptionsFrom(a)->settings, trioIpcOptionsFrom(b)->settings);
}

// Returns the slot's value without looking at the marker, so a slot marked as default must hold
// the default value as well.
PB_INT get(trioIpcOptions *options, Setting setting)
{
    PB_ASSERT(options);
    return options->settings[setting].value;
}

PB_BOOL isDefault(trioIpcOptions *options, Setting setting)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->settings[setting].isDefault);
}

// Takes the address of the caller's pointer because makePrivate may put a copy, made by
// trioIpcOptionsCreateFrom, in its place; other holders of a shared object keep their values.
// Callers must go on with the updated pointer. The value is not checked here, so each public
// setter checks or normalises it first.
void set(trioIpcOptions **options, Setting setting, PB_INT value)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    pb::options::setValue(pb::makePrivate(options, trioIpcOptionsCreateFrom)->settings[setting], value);
}

// Copies on write as set does, but takes the value from the setting's row in kSettings: for
// REQUEST_TIMEOUT that is 2000.
void setDefault(trioIpcOptions **options, Setting setting)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    pb::options::setDefault(pb::makePrivate(options, trioIpcOptionsCreateFrom)->settings[setting], kSettings[setting]);
}

}  // namespace

PB_TYPE_DEFINE(trio, TRIO_IPC_OPTIONS, trioIpcOptions, trioIpcOptions, ipcOptionsFree, ipcOptionsCompare, nullptr);

extern "C" {

trioIpcOptions *trioIpcOptionsCreate(void)
{
    trioIpcOptions *options = trioIpcOptionsCreateObj();
    // The slots need their defaults before anyone reads them: TRIO_VERSION_20191112, no flags and
    // 2000 milliseconds.
    pb::options::reset(options->settings, kSettings);
    return options;
}

trioIpcOptions *trioIpcOptionsCreateFrom(trioIpcOptions *source)
{
    PB_ASSERT(source);
    trioIpcOptions *options = trioIpcOptionsCreateObj();
    // Fills the slots from the source, so the new object needs no reset first. The helpers that
    // change a setting rely on this copy being complete.
    pb::options::copy(options->settings, source->settings);
    return options;
}

// The caller owns the returned store. If only the timeout was changed, to 30000 say, a store that
// is not full holds just "requestTimeout".
pbStore *trioIpcOptionsStore(trioIpcOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), options->settings, kSettings, full);
    return store.release();
}

trioIpcOptions *trioIpcOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Starting from the defaults is what gives a missing or unusable entry its value: a store
    // without "requestTimeout" yields 2000.
    auto options = pb::adopt(trioIpcOptionsCreate());
    pb::options::restore(store, options->settings, kSettings);
    return options.release();
}

trioVersion trioIpcOptionsVersion(trioIpcOptions *options) { return get(options, VERSION); }
PB_BOOL trioIpcOptionsVersionDefault(trioIpcOptions *options) { return isDefault(options, VERSION); }
void trioIpcOptionsSetVersion(trioIpcOptions **options, trioVersion version)
{
    // An invalid version is the caller's error, so text from outside must be tested with
    // TRIO_VERSION_OK before it gets here, as traceParse does.
    PB_ASSERT(TRIO_VERSION_OK( version ));
    set(options, VERSION, version);
}
void trioIpcOptionsSetVersionDefault(trioIpcOptions **options) { setDefault(options, VERSION); }

trioFlags trioIpcOptionsFlags(trioIpcOptions *options) { return get(options, FLAGS); }
PB_BOOL trioIpcOptionsFlagsDefault(trioIpcOptions *options) { return isDefault(options, FLAGS); }
// The getter returns the normalised flags, which may differ from the value passed in.
void trioIpcOptionsSetFlags(trioIpcOptions **options, trioFlags flags)
{
    set(options, FLAGS, trioFlagsNormalize(flags));
}
void trioIpcOptionsSetFlagsDefault(trioIpcOptions **options) { setDefault(options, FLAGS); }

PB_INT trioIpcOptionsRequestTimeout(trioIpcOptions *options) { return get(options, REQUEST_TIMEOUT); }
PB_BOOL trioIpcOptionsRequestTimeoutDefault(trioIpcOptions *options) { return isDefault(options, REQUEST_TIMEOUT); }
void trioIpcOptionsSetRequestTimeout(trioIpcOptions **options, PB_INT milliseconds)
{
    // Zero is allowed and a negative value is the caller's error. There is no upper limit, as
    // noted at kSettings.
    PB_ASSERT(milliseconds >= 0);
    set(options, REQUEST_TIMEOUT, milliseconds);
}
void trioIpcOptionsSetRequestTimeoutDefault(trioIpcOptions **options) { setDefault(options, REQUEST_TIMEOUT); }

}  // extern "C"

/* Options of wrapped objects and the enumeration of their modes: the sort name and mode driven by
   one table (pb_options_table.h), and the configuration store. */
#include "cs/object/cs_wrapped_options.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"

namespace {

// Holds the sort name and mode in slots described by a settings table, and the configuration store
// in a field beside them. Creating, copying, storing and restoring therefore each treat the slots
// through the table helpers and the store by hand. Setters go through editable, which gives the
// caller a private value before anything is written, so other holders of the same options see no
// change.
constexpr pb::NamedValue kWrappedModes[] = {
    PB_NAMED(CS_WRAPPED_MODE_FALLBACK),
    PB_NAMED(CS_WRAPPED_MODE_DISABLED),
    PB_NAMED(CS_WRAPPED_MODE_DISABLED_HERE),
};

// These index both the slots and kWrappedSettings, so their order must match the table: kMode is 1
// and the mode is the table's second entry. A new setting goes before kCount, which sizes both
// arrays.
enum : size_t { kSortName, kMode, kCount };

PB_BOOL sortNameOk(pbString *name) { return pbNameUpperCaseOk(name, PB_TRUE); }

}  // namespace

PB_ENUM_DEFINE(csWrappedMode, cs___WrappedMode, kWrappedModes, CS_WRAPPED_MODE_OK, mode);

namespace {

constexpr pb::options::Setting kWrappedSettings[kCount] = {
    pb::options::text("sort", nullptr, sortNameOk).unmarked(),
    pb::options::enumeration("mode", CS_WRAPPED_MODE_FALLBACK, csWrappedModeToString, csWrappedModeFromString)
        .unmarked(),
};

}  // namespace

struct csWrappedOptions {
    pbObj obj;
    pb::options::Slot slots[kCount];
    // Non-null once creation has finished, as the creators fill it and the setter refuses null;
    // storing and copying rely on this.
    pbStore *config;
};

namespace {

void wrappedOptionsFree(pbObj *obj)
{
    csWrappedOptions *options = csWrappedOptionsFrom(obj);
    pb::options::release(options->slots);
    if (options->config) pbStoreRelease(options->config);
}

// May replace the caller's pointer with a copy, so setters must write through the returned value
// and not through a pointer read earlier.
csWrappedOptions *editable(csWrappedOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, csWrappedOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_WRAPPED_OPTIONS, csWrappedOptions, csWrappedOptions, wrappedOptionsFree, nullptr, nullptr);

extern "C" {

csWrappedOptions *csWrappedOptionsCreate(void)
{
    csWrappedOptions *options = csWrappedOptionsCreateObj();
    pb::options::reset(options->slots, kWrappedSettings);
    options->config = pbStoreCreate();
    return options;
}

csWrappedOptions *csWrappedOptionsCreateFrom(csWrappedOptions *source)
{
    PB_ASSERT(source);
    csWrappedOptions *options = csWrappedOptionsCreateObj();
    pb::options::copy(options->slots, source->slots);
    // The copy shares the store instead of duplicating it; csWrappedOptionsSetConfig replaces the
    // pointer and leaves the shared store as it was.
    options->config = pbStoreRetain(source->config);
    return options;
}

pbStore *csWrappedOptionsStore(csWrappedOptions *options)
{
    PB_ASSERT(options);
    pbStore *store = pbStoreCreate();
    pb::options::store(&store, options->slots, kWrappedSettings, PB_TRUE);
    pbStoreSetStoreCstr(&store, "config", -1, options->config);
    return store;
}

csWrappedOptions *csWrappedOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Starting from the defaults leaves a valid value for whatever the store lacks: without
    // "config", the empty store made here stays.
    csWrappedOptions *options = csWrappedOptionsCreate();
    pb::options::restore(store, options->slots, kWrappedSettings);
    auto config = pb::adopt(pbStoreStoreCstr(store, "config", -1));
    // release hands the reference over to the options, so it is not dropped again when config
    // leaves scope.
    if (config) pb::replace(&options->config, config.release());
    return options;
}

pbString *csWrappedOptionsSortName(csWrappedOptions *options)
{
    PB_ASSERT(options);
    pbString *sortName = options->slots[kSortName].text;
    // The caller gets a reference of its own to release, or null when no name is set.
    return sortName ? pbStringRetain(sortName) : nullptr;
}

PB_BOOL csWrappedOptionsHasSortName(csWrappedOptions *options)
{
    PB_ASSERT(options);
    return options->slots[kSortName].text != nullptr;
}

void csWrappedOptionsSetSortName(csWrappedOptions **options, pbString *sortName)
{
    PB_ASSERT(sortName);
    PB_ASSERT(pbNameUpperCaseOk( sortName, PB_TRUE ));
    pb::options::setText(editable(options)->slots[kSortName], sortName);
}

void csWrappedOptionsDelSortName(csWrappedOptions **options)
{
    pb::options::setText(editable(options)->slots[kSortName], nullptr);
}

PB_INT csWrappedOptionsMode(csWrappedOptions *options)
{
    PB_ASSERT(options);
    return options->slots[kMode].value;
}

void csWrappedOptionsSetMode(csWrappedOptions **options, PB_INT mode)
{
    // Accepts 0 to 2 only. The -1 that csWrappedModeFromString gives for an unknown name aborts
    // here, so callers must check for it first.
    PB_ASSERT(CS_WRAPPED_MODE_OK( mode ));
    pb::options::setValue(editable(options)->slots[kMode], mode);
}

pbStore *csWrappedOptionsConfig(csWrappedOptions *options)
{
    PB_ASSERT(options);
    return pbStoreRetain(options->config);
}

void csWrappedOptionsSetConfig(csWrappedOptions **options, pbStore *config)
{
    PB_ASSERT(config);
    // The new reference is taken before replace runs, so passing the store these options already
    // hold does not free it.
    pb::replace(&editable(options)->config, pbStoreRetain(config));
}

}  // extern "C"

/* Options of wrapped objects and the enumeration of their modes. */
#include "cs/object/cs_wrapped_options.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"

struct csWrappedOptions {
    pbObj obj;
    pbString *sortName;
    PB_INT mode;
    pbStore *config;
};

namespace {

constexpr pb::NamedValue kWrappedModes[] = {
    PB_NAMED(CS_WRAPPED_MODE_FALLBACK),
    PB_NAMED(CS_WRAPPED_MODE_DISABLED),
    PB_NAMED(CS_WRAPPED_MODE_DISABLED_HERE),
};

void wrappedOptionsFree(pbObj *obj)
{
    csWrappedOptions *options = csWrappedOptionsFrom(obj);
    if (options->sortName) pbStringRelease(options->sortName);
    if (options->config) pbStoreRelease(options->config);
}

csWrappedOptions *editable(csWrappedOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, csWrappedOptionsCreateFrom);
}

}  // namespace

PB_ENUM_DEFINE(csWrappedMode, cs___WrappedMode, kWrappedModes, CS_WRAPPED_MODE_OK, mode);

PB_TYPE_DEFINE(cs, CS_WRAPPED_OPTIONS, csWrappedOptions, csWrappedOptions, wrappedOptionsFree, nullptr, nullptr);

extern "C" {

csWrappedOptions *csWrappedOptionsCreate(void)
{
    csWrappedOptions *options = csWrappedOptionsCreateObj();
    options->mode = CS_WRAPPED_MODE_FALLBACK;
    options->config = pbStoreCreate();
    return options;
}

csWrappedOptions *csWrappedOptionsCreateFrom(csWrappedOptions *source)
{
    PB_ASSERT(source);
    csWrappedOptions *options = csWrappedOptionsCreateObj();
    if (source->sortName) options->sortName = pbStringRetain(source->sortName);
    options->mode = source->mode;
    options->config = pbStoreRetain(source->config);
    return options;
}

pbStore *csWrappedOptionsStore(csWrappedOptions *options)
{
    PB_ASSERT(options);
    pbStore *store = pbStoreCreate();
    if (options->sortName) pbStoreSetValueCstr(&store, "sort", -1, options->sortName);
    auto mode = pb::adopt(csWrappedModeToString(options->mode));
    pbStoreSetValueCstr(&store, "mode", -1, mode.get());
    pbStoreSetStoreCstr(&store, "config", -1, options->config);
    return store;
}

csWrappedOptions *csWrappedOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    csWrappedOptions *options = csWrappedOptionsCreate();
    auto sortName = pb::adopt(pbStoreValueCstr(store, "sort", -1));
    if (sortName && pbNameUpperCaseOk(sortName.get(), PB_TRUE)) options->sortName = sortName.release();
    auto modeText = pb::adopt(pbStoreValueCstr(store, "mode", -1));
    PB_INT mode = modeText ? csWrappedModeFromString(modeText.get()) : -1;
    if (CS_WRAPPED_MODE_OK(mode)) options->mode = mode;
    auto config = pb::adopt(pbStoreStoreCstr(store, "config", -1));
    if (config) pb::replace(&options->config, config.release());
    return options;
}

pbString *csWrappedOptionsSortName(csWrappedOptions *options)
{
    PB_ASSERT(options);
    return options->sortName ? pbStringRetain(options->sortName) : nullptr;
}

PB_BOOL csWrappedOptionsHasSortName(csWrappedOptions *options)
{
    PB_ASSERT(options);
    return options->sortName != nullptr;
}

void csWrappedOptionsSetSortName(csWrappedOptions **options, pbString *sortName)
{
    PB_ASSERT(sortName);
    PB_ASSERT(pbNameUpperCaseOk( sortName, PB_TRUE ));
    pb::replace(&editable(options)->sortName, pbStringRetain(sortName));
}

void csWrappedOptionsDelSortName(csWrappedOptions **options) { pb::replace(&editable(options)->sortName, nullptr); }

PB_INT csWrappedOptionsMode(csWrappedOptions *options)
{
    PB_ASSERT(options);
    return options->mode;
}

void csWrappedOptionsSetMode(csWrappedOptions **options, PB_INT mode)
{
    PB_ASSERT(CS_WRAPPED_MODE_OK( mode ));
    editable(options)->mode = mode;
}

pbStore *csWrappedOptionsConfig(csWrappedOptions *options)
{
    PB_ASSERT(options);
    return pbStoreRetain(options->config);
}

void csWrappedOptionsSetConfig(csWrappedOptions **options, pbStore *config)
{
    PB_ASSERT(config);
    pb::replace(&editable(options)->config, pbStoreRetain(config));
}

}  // extern "C"

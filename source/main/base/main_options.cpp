/* Main options: the flags in a settings table (pb_options_table.h), the path beside it, stored by
   its text. */
#include "main/base/main_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Keeps the options as a counted object: an array of setting slots driven by a table, and an
// optional path beside it. Creating, copying, comparing, storing and restoring hand the slots to
// the table's helpers and then treat the path by hand. Each setter first makes the caller's object
// private, so other holders of the same object keep their values. SETTINGS comes last because it
// is the array length: a new setting goes before it, with its table row at the same index.
enum Setting : size_t { CONFIG_FLAGS, SETTINGS };

constexpr pb::options::Setting kSettings[SETTINGS] = {
    pb::options::flags("configFlags", MAIN_CONFIG_FLAG_UPDATE, mainConfigFlagsToString, mainConfigFlagsFromString,
                       mainConfigFlagsNormalize)
        .unmarked(),
};

// Shared by store and restore; a changed key would make options stored earlier lose their path.
constexpr char kPathKey[] = "configFilePath";

}  // namespace

struct mainOptions {
    pbObj obj;
    pb::options::Slot settings[SETTINGS];
    // An owned reference, or null when no path is set.
    pbPath *path;
};

namespace {

void optionsFree(pbObj *obj)
{
    mainOptions *options = mainOptionsFrom(obj);
    pb::options::release(options->settings);
    pb::replace(&options->path, nullptr);
}

PB_INT optionsCompare(pbObj *a, pbObj *b)
{
    mainOptions *x = mainOptionsFrom(a);
    mainOptions *y = mainOptionsFrom(b);
    if (PB_INT c = pb::options::compare(x->settings, y->settings)) return c;
    // Reached only when the settings are equal. Two missing paths compare equal, and a missing one
    // sorts first: x set and y null gives 1.
    if (!x->path || !y->path) return x->path == y->path ? 0 : x->path ? 1 : -1;
    return pbObjCompare(pbPathObj(x->path), pbPathObj(y->path));
}

}  // namespace

PB_TYPE_DEFINE(main, MAIN_OPTIONS, mainOptions, mainOptions, optionsFree, optionsCompare, nullptr);

extern "C" {

mainOptions *mainOptionsCreate(void)
{
    mainOptions *options = mainOptionsCreateObj();
    pb::options::reset(options->settings, kSettings);
    return options;
}

mainOptions *mainOptionsCreateFrom(mainOptions *source)
{
    PB_ASSERT(source);
    mainOptions *options = mainOptionsCreateObj();
    pb::options::copy(options->settings, source->settings);
    options->path = source->path ? pbPathRetain(source->path) : nullptr;
    return options;
}

pbStore *mainOptionsStore(mainOptions *options)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), options->settings, kSettings, PB_TRUE);
    if (options->path) {
        // A path the options hold always encodes: only decoded paths are set.
        if (auto text = pb::adopt(pbPathTryEncode(options->path))) pbStoreSetValueCstr(store.ptr(), kPathKey, -1, text.get());
    }
    return store.release();
}

mainOptions *mainOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(mainOptionsCreate());
    pb::options::restore(store, options->settings, kSettings);
    if (auto text = pb::adopt(pbStoreValueCstr(store, kPathKey, -1))) {
        // Text that does not decode leaves the path null. The decoded reference moves into the
        // options, so it is not retained again.
        if (auto path = pb::adopt(pbPathTryDecode(text.get()))) options->path = path.release();
    }
    return options.release();
}

mainConfigFlags mainOptionsConfigFlags(mainOptions *options)
{
    PB_ASSERT(options);
    return options->settings[CONFIG_FLAGS].value;
}

void mainOptionsSetConfigFlags(mainOptions **options, mainConfigFlags flags)
{
    PB_ASSERT(options && *options);
    pb::makePrivate(options, mainOptionsCreateFrom);
    pb::options::setValue((*options)->settings[CONFIG_FLAGS], mainConfigFlagsNormalize(flags));
}

pbPath *mainOptionsConfigFilePath(mainOptions *options)
{
    PB_ASSERT(options);
    return options->path ? pbPathRetain(options->path) : nullptr;
}

PB_BOOL mainOptionsHasConfigFilePath(mainOptions *options)
{
    PB_ASSERT(options);
    return options->path != nullptr;
}

void mainOptionsSetConfigFilePath(mainOptions **options, pbPath *path)
{
    PB_ASSERT(options && *options);
    PB_ASSERT(path);
    pb::makePrivate(options, mainOptionsCreateFrom);
    // The new reference is taken before the old one is dropped, so setting the path already held
    // does not free it.
    pb::replace(&(*options)->path, pbPathRetain(path));
}

void mainOptionsDelConfigFilePath(mainOptions **options)
{
    PB_ASSERT(options && *options);
    pb::makePrivate(options, mainOptionsCreateFrom);
    pb::replace(&(*options)->path, nullptr);
}

}  // extern "C"

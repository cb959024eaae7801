/* Command options on one settings table (pb_options_table.h). The two booleans are stored only
   when true, so the table stores the five settings before them and they are written by hand. */
#include "zna_admin/execute/zna_admin_execute_options.h"

#include <span>

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/zna_admin_private.h"

namespace {

// Keeps a command's settings in an array of slots, with this enum as the index into both the slots
// and the rows of kSettings, so the two orders must match. Getters read a slot directly, while
// every setter first passes through makePrivate and writes to the object that returns. Create
// fills the slots from the table and then puts in the command; TryRestore builds on Create and
// overlays what the store holds. DAEMONIZE also serves as the count of settings the table stores,
// so a new one that the table should store goes before it, and SETTINGS stays last as the array
// size.
enum Setting { COMMAND, DAEMONIZE_LOG, CHARSET, CHARSET_FLAGS, NLF_FLAGS, DAEMONIZE, REPLACE_PARENT, SETTINGS };

// Folds every result that fails PB_CHARSET_OK into -1, so the table's restore sees one value for
// an unknown name and no invalid charset passes as a real one.
PB_INT charsetFromName(pbString *name)
{
    const PB_INT charset = pbCharsetFromString(name);
    return PB_CHARSET_OK(charset) ? charset : -1;
}

pbString *charsetName(PB_INT charset) { return pbCharsetToString(charset); }

// Each row gives a setting's store key and, except for the two texts, its default: ASCII, no
// charset flags, LF alone as newline, both modes off. Changing a key breaks the restoring of
// stores already written, and changing a default alters what a store without that key restores to.
constexpr pb::options::Setting kSettings[SETTINGS] = {
    pb::options::text("command").unmarked(),
    pb::options::text("daemonizeLog").unmarked(),
    pb::options::enumeration("charset", PB_CHARSET_ASCII, charsetName, charsetFromName),
    pb::options::flags("charsetFlags", 0, pbCharsetFlagsToString, pbCharsetFlagsFromString),
    pb::options::flags("nlfFlags", PB_NLF_FLAG_LF, pbNlfFlagsToString, pbNlfFlagsFromString),
    pb::options::boolean("daemonize", false).unmarked(),
    pb::options::boolean("replaceParent", false).unmarked(),
};

}  // namespace

struct znaAdminExecuteOptions {
    pbObj obj;
    pb::options::Slot settings[SETTINGS];
};

namespace {

PB_INT compareOptions(pbObj *objA, pbObj *objB)
{
    return pb::options::compare(znaAdminExecuteOptionsFrom(objA)->settings,
                                znaAdminExecuteOptionsFrom(objB)->settings);
}

// The slots hold references to the command and log path texts, which have to be given up before
// the object goes.
void freeOptions(pbObj *obj) { pb::options::release(znaAdminExecuteOptionsFrom(obj)->settings); }

// Gives the caller an object it alone may change, with CreateFrom making the copy when one is
// needed. *options may then point to a different object, so a setter must write through the
// returned pointer and not through one read earlier.
znaAdminExecuteOptions *makePrivate(znaAdminExecuteOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, znaAdminExecuteOptionsCreateFrom);
}

PB_INT get(znaAdminExecuteOptions *options, Setting setting)
{
    PB_ASSERT(options);
    return options->settings[setting].value;
}

PB_BOOL isDefault(znaAdminExecuteOptions *options, Setting setting)
{
    PB_ASSERT(options);
    return options->settings[setting].isDefault != 0;
}

void set(znaAdminExecuteOptions **options, Setting setting, PB_INT value)
{
    pb::options::setValue(makePrivate(options)->settings[setting], value);
}

// The default comes from the setting's row in kSettings, so this and the reset in Create cannot
// disagree.
void setDefault(znaAdminExecuteOptions **options, Setting setting)
{
    pb::options::setDefault(makePrivate(options)->settings[setting], kSettings[setting]);
}

// Returns a new reference that the caller has to release, or null when the slot holds no text, as
// with a log path that was never set.
pbString *text(znaAdminExecuteOptions *options, Setting setting)
{
    PB_ASSERT(options);
    pbString *value = options->settings[setting].text;
    return value ? pbStringRetain(value) : nullptr;
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_EXECUTE_OPTIONS, znaAdminExecuteOptions, znaAdminExecuteOptions, freeOptions,
               compareOptions, nullptr);

extern "C" {

znaAdminExecuteOptions *znaAdminExecuteOptionsCreate(pbString *command)
{
    PB_ASSERT(command);
    auto *options = znaAdminExecuteOptionsCreateObj();
    // The reset comes first because it covers all the slots, the command's included; after setText
    // it would wipe the command.
    pb::options::reset(options->settings, kSettings);
    pb::options::setText(options->settings[COMMAND], command);
    return options;
}

// Also the copy step of makePrivate, so a setting left out here would be lost at the first change
// of a shared object.
znaAdminExecuteOptions *znaAdminExecuteOptionsCreateFrom(znaAdminExecuteOptions *source)
{
    PB_ASSERT(source);
    auto *options = znaAdminExecuteOptionsCreateObj();
    pb::options::copy(options->settings, source->settings);
    return options;
}

pbStore *znaAdminExecuteOptionsStore(znaAdminExecuteOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    // Both spans stop before DAEMONIZE and so cover slots 0 to 4, COMMAND to NLF_FLAGS.
    pb::options::store(store.ptr(), std::span(options->settings, DAEMONIZE), std::span(kSettings, DAEMONIZE), full);
    // A false value is left out even when full is set; this loses nothing, since TryRestore starts
    // from Create, where both booleans are false.
    if (get(options, DAEMONIZE)) pbStoreSetValueBoolCstr(store.ptr(), "daemonize", -1, PB_TRUE);
    if (get(options, REPLACE_PARENT)) pbStoreSetValueBoolCstr(store.ptr(), "replaceParent", -1, PB_TRUE);
    return store.release();
}

znaAdminExecuteOptions *znaAdminExecuteOptionsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Checked before anything is built, since Create asserts a command. The adopted references are
    // dropped on every return path, and only release hands the finished options to the caller.
    auto command = pb::adopt(pbStoreValueCstr(store, "command", -1));
    if (!command) return nullptr;
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(command.get()));
    // Takes the whole table, unlike the store side, so the two booleans written by hand are read
    // back through their rows.
    pb::options::restore(store, options->settings, kSettings);
    return options.release();
}

pbString *znaAdminExecuteOptionsCommand(znaAdminExecuteOptions *options) { return text(options, COMMAND); }

pbCharset znaAdminExecuteOptionsCharset(znaAdminExecuteOptions *options) { return get(options, CHARSET); }
PB_BOOL znaAdminExecuteOptionsCharsetDefault(znaAdminExecuteOptions *options) { return isDefault(options, CHARSET); }
void znaAdminExecuteOptionsSetCharset(znaAdminExecuteOptions **options, pbCharset charset)
{
    // The same test that charsetFromName applies to stored names, so a charset set by code and one
    // restored keep to the same range. The flag setters below have no such check.
    PB_ASSERT(PB_CHARSET_OK( charset ));
    set(options, CHARSET, charset);
}
void znaAdminExecuteOptionsSetCharsetDefault(znaAdminExecuteOptions **options) { setDefault(options, CHARSET); }

pbCharsetFlags znaAdminExecuteOptionsCharsetFlags(znaAdminExecuteOptions *options)
{
    return get(options, CHARSET_FLAGS);
}
PB_BOOL znaAdminExecuteOptionsCharsetFlagsDefault(znaAdminExecuteOptions *options)
{
    return isDefault(options, CHARSET_FLAGS);
}
void znaAdminExecuteOptionsSetCharsetFlags(znaAdminExecuteOptions **options, pbCharsetFlags flags)
{
    set(options, CHARSET_FLAGS, flags);
}
void znaAdminExecuteOptionsSetCharsetFlagsDefault(znaAdminExecuteOptions **options)
{
    setDefault(options, CHARSET_FLAGS);
}

pbNlfFlags znaAdminExecuteOptionsNlfFlags(znaAdminExecuteOptions *options) { return get(options, NLF_FLAGS); }
PB_BOOL znaAdminExecuteOptionsNlfFlagsDefault(znaAdminExecuteOptions *options)
{
    return isDefault(options, NLF_FLAGS);
}
void znaAdminExecuteOptionsSetNlfFlags(znaAdminExecuteOptions **options, pbNlfFlags flags)
{
    set(options, NLF_FLAGS, flags);
}
void znaAdminExecuteOptionsSetNlfFlagsDefault(znaAdminExecuteOptions **options) { setDefault(options, NLF_FLAGS); }

PB_BOOL znaAdminExecuteOptionsDaemonize(znaAdminExecuteOptions *options)
{
    return PB_BOOL_FROM(get(options, DAEMONIZE));
}
// Any nonzero PB_BOOL becomes 1, so options set with 1 and with 5 hold the same value and do not
// differ in a comparison.
void znaAdminExecuteOptionsSetDaemonize(znaAdminExecuteOptions **options, PB_BOOL daemonize)
{
    set(options, DAEMONIZE, daemonize ? 1 : 0);
}

PB_BOOL znaAdminExecuteOptionsReplaceParent(znaAdminExecuteOptions *options)
{
    return PB_BOOL_FROM(get(options, REPLACE_PARENT));
}
void znaAdminExecuteOptionsSetReplaceParent(znaAdminExecuteOptions **options, PB_BOOL replaceParent)
{
    set(options, REPLACE_PARENT, replaceParent ? 1 : 0);
}

pbString *znaAdminExecuteOptionsDaemonizeLog(znaAdminExecuteOptions *options) { return text(options, DAEMONIZE_LOG); }
// Tests the slot's pointer without taking a reference, so unlike the getter above it leaves the
// caller nothing to release.
PB_BOOL znaAdminExecuteOptionsHasDaemonizeLog(znaAdminExecuteOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->settings[DAEMONIZE_LOG].text);
}
// Does not touch the daemonize setting: a path can be set while that is false, and it stays when
// that is switched off. Null is not accepted here; removing the path is left to Del.
void znaAdminExecuteOptionsSetDaemonizeLog(znaAdminExecuteOptions **options, pbString *path)
{
    PB_ASSERT(path);
    pb::options::setText(makePrivate(options)->settings[DAEMONIZE_LOG], path);
}
void znaAdminExecuteOptionsDelDaemonizeLog(znaAdminExecuteOptions **options)
{
    // A null text is the unset state: afterwards HasDaemonizeLog is false and the getter returns
    // null.
    pb::options::setText(makePrivate(options)->settings[DAEMONIZE_LOG], nullptr);
}

}  // extern "C"

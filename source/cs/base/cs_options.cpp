/* The module options: the system identifier, and a comment and two booleans driven by one table
   (pb_options_table.h). A copy-on-write value. */
#include "cs/base/cs_options.h"

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Keeps the option values in slots that share their index with the rows of kModuleSettings, so a
// new setting needs an enumerator before kCount and a row at the same position. Creation fills the
// slots from the table's defaults, and storing and restoring walk the same table, while the system
// identifier is handled by hand beside it and is required in all of them. Getters read the object
// directly. Setters first go through editable, which may point the caller's variable at a private
// copy, so they take the address of that variable.
enum : size_t { kComment, kIncludePrivateData, kMaintenanceMode, kCount };

// A row beyond kCount does not compile, but the order is not checked: with the two boolean rows
// swapped, each value would be stored under the other's key.
constexpr pb::options::Setting kModuleSettings[kCount] = {
    pb::options::text("comment").unmarked(),
    pb::options::boolean("includePrivateData", false).unmarked(),
    pb::options::boolean("maintenanceMode", false).unmarked(),
};

}  // namespace

struct csOptions {
    pbObj obj;
    pbIdentifier *systemIdentifier;
    // The comment lives in its slot's text, null meaning none; the two booleans live in value as 0
    // or 1.
    pb::options::Slot slots[kCount];
};

namespace {

void optionsFree(pbObj *obj)
{
    csOptions *options = csOptionsFrom(obj);
    if (options->systemIdentifier) pbIdentifierRelease(options->systemIdentifier);
    pb::options::release(options->slots);
}

csOptions *editable(csOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    // Other holders of a shared object must not see the change, so it is copied through
    // csOptionsCreateFrom. Callers have to write through the returned pointer, not through one
    // they read from *options earlier.
    return pb::makePrivate(options, csOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_OPTIONS, csOptions, csOptions, optionsFree, nullptr, nullptr);

extern "C" {

csOptions *csOptionsCreate(pbIdentifier *systemIdentifier)
{
    PB_ASSERT(systemIdentifier);
    csOptions *options = csOptionsCreateObj();
    options->systemIdentifier = pbIdentifierRetain(systemIdentifier);
    pb::options::reset(options->slots, kModuleSettings);
    return options;
}

csOptions *csOptionsCreateFrom(csOptions *source)
{
    PB_ASSERT(source);
    csOptions *options = csOptionsCreateObj();
    // The copy shares the identifier by reference; setting another one later replaces the pointer
    // and leaves the source as it was.
    options->systemIdentifier = pbIdentifierRetain(source->systemIdentifier);
    pb::options::copy(options->slots, source->slots);
    return options;
}

pbStore *csOptionsStore(csOptions *options)
{
    PB_ASSERT(options);
    pbStore *store = pbStoreCreate();
    auto id = pb::adopt(pbIdentifierString(options->systemIdentifier));
    pbStoreSetValueCstr(&store, "systemIdentifier", -1, id.get());
    pb::options::store(&store, options->slots, kModuleSettings, PB_TRUE);
    return store;
}

/* None without a readable system identifier. */
csOptions *csOptionsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto text = pb::adopt(pbStoreValueCstr(store, "systemIdentifier", -1));
    if (!text) return nullptr;
    auto id = pb::adopt(pbIdentifierTryCreateFromString(text.get()));
    if (!id) return nullptr;
    // Creation has already put the defaults in the slots, so the restore that follows just lays
    // the stored values over them.
    csOptions *options = csOptionsCreate(id.get());
    pb::options::restore(store, options->slots, kModuleSettings);
    return options;
}

pbIdentifier *csOptionsSystemIdentifier(csOptions *options)
{
    PB_ASSERT(options);
    return pbIdentifierRetain(options->systemIdentifier);
}

void csOptionsSetSystemIdentifier(csOptions **options, pbIdentifier *systemIdentifier)
{
    PB_ASSERT(systemIdentifier);
    // The new identifier is retained before the old one is released, so setting the identifier the
    // object already holds is harmless.
    pb::replace(&editable(options)->systemIdentifier, pbIdentifierRetain(systemIdentifier));
}

pbString *csOptionsComment(csOptions *options)
{
    PB_ASSERT(options);
    pbString *comment = options->slots[kComment].text;
    // Hands out a reference the caller must release, or null when there is no comment.
    return comment ? pbStringRetain(comment) : nullptr;
}

PB_BOOL csOptionsHasComment(csOptions *options)
{
    PB_ASSERT(options);
    return options->slots[kComment].text != nullptr;
}

void csOptionsSetComment(csOptions **options, pbString *comment)
{
    PB_ASSERT(comment);
    pb::options::setText(editable(options)->slots[kComment], comment);
}

// Shares setText with the setter, where null stands for no comment; the setter itself refuses
// null.
void csOptionsDelComment(csOptions **options) { pb::options::setText(editable(options)->slots[kComment], nullptr); }

PB_BOOL csOptionsIncludePrivateData(csOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->slots[kIncludePrivateData].value);
}

void csOptionsSetIncludePrivateData(csOptions **options, PB_BOOL includePrivateData)
{
    // Any nonzero argument is kept as 1, so 5 and 1 give the same stored value.
    pb::options::setValue(editable(options)->slots[kIncludePrivateData], includePrivateData ? 1 : 0);
}

PB_BOOL csOptionsMaintenanceMode(csOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->slots[kMaintenanceMode].value);
}

void csOptionsSetMaintenanceMode(csOptions **options, PB_BOOL maintenanceMode)
{
    pb::options::setValue(editable(options)->slots[kMaintenanceMode], maintenanceMode ? 1 : 0);
}

}  // extern "C"

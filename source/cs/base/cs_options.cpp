/* The module options: a copy-on-write value with the booleans kept as 0 or 1. */
#include "cs/base/cs_options.h"

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct csOptions {
    pbObj obj;
    pbIdentifier *systemIdentifier;
    pbString *comment;
    PB_BOOL includePrivateData;
    PB_BOOL maintenanceMode;
};

namespace {

void optionsFree(pbObj *obj)
{
    csOptions *options = csOptionsFrom(obj);
    if (options->systemIdentifier) pbIdentifierRelease(options->systemIdentifier);
    if (options->comment) pbStringRelease(options->comment);
}

csOptions *editable(csOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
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
    return options;
}

csOptions *csOptionsCreateFrom(csOptions *source)
{
    PB_ASSERT(source);
    csOptions *options = csOptionsCreate(source->systemIdentifier);
    if (source->comment) options->comment = pbStringRetain(source->comment);
    options->includePrivateData = source->includePrivateData;
    options->maintenanceMode = source->maintenanceMode;
    return options;
}

pbStore *csOptionsStore(csOptions *options)
{
    PB_ASSERT(options);
    pbStore *store = pbStoreCreate();
    auto id = pb::adopt(pbIdentifierString(options->systemIdentifier));
    pbStoreSetValueCstr(&store, "systemIdentifier", -1, id.get());
    if (options->comment) pbStoreSetValueCstr(&store, "comment", -1, options->comment);
    pbStoreSetValueBoolCstr(&store, "includePrivateData", -1, options->includePrivateData);
    pbStoreSetValueBoolCstr(&store, "maintenanceMode", -1, options->maintenanceMode);
    return store;
}

csOptions *csOptionsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto text = pb::adopt(pbStoreValueCstr(store, "systemIdentifier", -1));
    if (!text) return nullptr;
    auto id = pb::adopt(pbIdentifierTryCreateFromString(text.get()));
    if (!id) return nullptr;
    csOptions *options = csOptionsCreate(id.get());
    auto comment = pb::adopt(pbStoreValueCstr(store, "comment", -1));
    if (comment) options->comment = comment.release();
    PB_BOOL flag = PB_FALSE;
    if (pbStoreValueBoolCstr(store, &flag, "includePrivateData", -1)) options->includePrivateData = flag ? 1 : 0;
    if (pbStoreValueBoolCstr(store, &flag, "maintenanceMode", -1)) options->maintenanceMode = flag ? 1 : 0;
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
    pb::replace(&editable(options)->systemIdentifier, pbIdentifierRetain(systemIdentifier));
}

pbString *csOptionsComment(csOptions *options)
{
    PB_ASSERT(options);
    return options->comment ? pbStringRetain(options->comment) : nullptr;
}

PB_BOOL csOptionsHasComment(csOptions *options)
{
    PB_ASSERT(options);
    return options->comment != nullptr;
}

void csOptionsSetComment(csOptions **options, pbString *comment)
{
    PB_ASSERT(comment);
    pb::replace(&editable(options)->comment, pbStringRetain(comment));
}

void csOptionsDelComment(csOptions **options) { pb::replace(&editable(options)->comment, nullptr); }

PB_BOOL csOptionsIncludePrivateData(csOptions *options)
{
    PB_ASSERT(options);
    return options->includePrivateData;
}

void csOptionsSetIncludePrivateData(csOptions **options, PB_BOOL includePrivateData)
{
    editable(options)->includePrivateData = includePrivateData ? PB_TRUE : PB_FALSE;
}

PB_BOOL csOptionsMaintenanceMode(csOptions *options)
{
    PB_ASSERT(options);
    return options->maintenanceMode;
}

void csOptionsSetMaintenanceMode(csOptions **options, PB_BOOL maintenanceMode)
{
    editable(options)->maintenanceMode = maintenanceMode ? PB_TRUE : PB_FALSE;
}

}  // extern "C"

/* The request payloads of the IPC functions: the one decoder takes each kind's values, a row per
   kind says how its name is checked, so the handlers and the fuzz target read them one way. */
#include "csipc/csipc_private.h"

#include "cs/object/cs_object_record.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_items.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

enum class Name { kNone, kModule, kObject, kSort };

/* What csipc checks on top of the one decoder's values. */
struct Check {
    Name name;              // the String is a name so checked
    bool identifierString;  // the String is an identifier's text instead
};

constexpr Check kChecks[] = {
    /* MODULE_CONFIG */ {Name::kModule, false},
    /* MODULE_INFO */ {Name::kModule, false},
    /* MODULE_STATUS */ {Name::kModule, false},
    /* OBJECT_STATUS */ {Name::kObject, false},
    /* SORT_NORMALIZE_CONFIG */ {Name::kSort, false},
    /* UPDATE */ {Name::kNone, false},
    /* CONTROL_TERMINATE */ {Name::kNone, true},
    /* MODULE_START_OBSERVE */ {Name::kModule, false},
    /* MODULE_STOP_OBSERVE */ {Name::kNone, false},
    /* OBJECT_START_OBSERVE */ {Name::kObject, false},
    /* OBJECT_STOP_OBSERVE */ {Name::kNone, false},
};
static_assert(sizeof kChecks / sizeof kChecks[0] == CSIPC___PAYLOAD_COUNT);

bool nameOk(Name kind, pbString *name)
{
    switch (kind) {
    case Name::kModule: return pbModuleNameOk(name);
    case Name::kObject: return csObjectRecordNameOk(name);
    case Name::kSort: return pbNameUpperCaseOk(name, PB_TRUE);
    case Name::kNone: break;
    }
    return true;
}

template <typename T>
void put(T **out, T *value)
{
    if (out && value) pb::replace(out, pb::retain(value).release());
}

}  // namespace

extern "C" {

PB_BOOL csipc___PayloadTryTake(PB_INT kind, const ipc___FunctionPayload *values, pbString **name,
                               pbIdentifier **identifier, pbStore **store, PB_BOOL *full, PB_BOOL *includePrivateData)
{
    PB_ASSERT(kind >= 0 && kind < CSIPC___PAYLOAD_COUNT);
    PB_ASSERT(values);
    const Check &row = kChecks[kind];
    if (row.name != Name::kNone && !nameOk(row.name, values->string)) return PB_FALSE;
    pb::Ref<pbIdentifier> flagIdentifier;
    if (row.identifierString) {
        // Upper-case hexadecimal only: a flag's identifier is never written otherwise.
        flagIdentifier = pb::adopt(pbIdentifierTryCreateFromString(values->string));
        if (!flagIdentifier) return PB_FALSE;
    } else {
        put(name, values->string);
    }
    put(identifier, flagIdentifier ? flagIdentifier.get() : values->identifier);
    put(store, values->store);
    const PB_INT shape = csipc::kPayloadShapes[kind];
    if (shape == IPC___FUNCTION_PAYLOAD_STRING_FLAGS || shape == IPC___FUNCTION_PAYLOAD_STRING_STORE_FLAGS_THEN_ANY) {
        if (full) *full = values->flags[0];
        if (includePrivateData) *includePrivateData = values->flags[1];
    }
    return PB_TRUE;
}

PB_BOOL csipc___PayloadTryDecode(PB_INT kind, pbBuffer *payload, pbString **name, pbIdentifier **identifier,
                                 pbStore **store, PB_BOOL *full, PB_BOOL *includePrivateData)
{
    PB_ASSERT(kind >= 0 && kind < CSIPC___PAYLOAD_COUNT);
    PB_ASSERT(payload);
    ipc___FunctionPayload values = {};
    const PB_BOOL ok = ipc___FunctionPayloadTryDecode(csipc::kPayloadShapes[kind], payload, &values) &&
                       csipc___PayloadTryTake(kind, &values, name, identifier, store, full, includePrivateData);
    ipc___FunctionPayloadClear(&values);
    return ok;
}

pbIdentifier *csipc___PayloadIdentifier(pbBuffer *payload)
{
    PB_ASSERT(payload);
    auto decoder = pb::adopt(pbDecoderCreate(payload));
    pb::Ref<pbIdentifier> identifier;
    pbDecoderTryDecodeIdentifier(decoder.get(), identifier.ptr());
    return identifier.release();
}

}  // extern "C"

namespace csipc {

pbStore *statusStore(csStatus *optionalStatus)
{
    if (!optionalStatus) return pbStoreCreate();
    auto items = pb::adopt(csStatusItems(optionalStatus));
    return csStatusItemsStore(items.get());
}

}  // namespace csipc

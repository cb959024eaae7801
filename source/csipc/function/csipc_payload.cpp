/* The request payloads of the IPC functions: a row per kind says which values follow one another
   and how each name is checked, so the handlers and the fuzz target read them one way. */
#include "csipc/csipc_private.h"

#include "cs/object/cs_object_record.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_items.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

enum class Name { kNone, kModule, kObject, kSort };

struct Row {
    bool identifierBuffer;  // a Buffer identifier first
    Name name;              // then a String name so checked
    bool store;             // then a Store
    bool flags;             // then Bool full, Bool include private data
    bool identifierString;  // the name is an identifier's text instead
    bool rest;              // bytes may follow
};

constexpr Row kRows[] = {
    /* MODULE_CONFIG */ {false, Name::kModule, false, true, false, false},
    /* MODULE_INFO */ {false, Name::kModule, false, false, false, false},
    /* MODULE_STATUS */ {false, Name::kModule, false, false, false, false},
    /* OBJECT_STATUS */ {false, Name::kObject, false, false, false, false},
    /* SORT_NORMALIZE_CONFIG */ {false, Name::kSort, true, true, false, true},
    /* UPDATE: the whole payload is one store, read apart */ {false, Name::kNone, true, false, false, false},
    /* CONTROL_TERMINATE */ {false, Name::kNone, false, false, true, false},
    /* MODULE_START_OBSERVE */ {true, Name::kModule, false, false, false, false},
    /* MODULE_STOP_OBSERVE */ {true, Name::kNone, false, false, false, false},
    /* OBJECT_START_OBSERVE */ {true, Name::kObject, false, false, false, false},
    /* OBJECT_STOP_OBSERVE */ {true, Name::kNone, false, false, false, false},
};
static_assert(sizeof kRows / sizeof kRows[0] == CSIPC___PAYLOAD_COUNT);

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
void put(T **out, pb::Ref<T> &value)
{
    if (out) pb::replace(out, value.release());
}

}  // namespace

extern "C" {

PB_BOOL csipc___PayloadTryDecode(PB_INT kind, pbBuffer *payload, pbString **name, pbIdentifier **identifier,
                                 pbStore **store, PB_BOOL *full, PB_BOOL *includePrivateData)
{
    PB_ASSERT(kind >= 0 && kind < CSIPC___PAYLOAD_COUNT);
    PB_ASSERT(payload);
    const Row &row = kRows[kind];
    pb::Ref<pbString> nameValue;
    pb::Ref<pbIdentifier> identifierValue;
    pb::Ref<pbStore> storeValue;
    PB_BOOL fullValue = PB_FALSE, privateValue = PB_FALSE;
    if (kind == CSIPC___PAYLOAD_UPDATE) {
        storeValue = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(payload));
        if (!storeValue) return PB_FALSE;
        put(store, storeValue);
        return PB_TRUE;
    }
    auto decoder = pb::adopt(pbDecoderCreate(payload));
    if (row.identifierBuffer) {
        pb::Ref<pbBuffer> text;
        if (!pbDecoderTryDecodeBuffer(decoder.get(), text.ptr())) return PB_FALSE;
        identifierValue = pb::adopt(pbIdentifierTryCreateFromBuffer(text.get()));
        if (!identifierValue) return PB_FALSE;
    }
    if (row.name != Name::kNone || row.identifierString) {
        if (!pbDecoderTryDecodeString(decoder.get(), nameValue.ptr())) return PB_FALSE;
        if (!nameOk(row.name, nameValue.get())) return PB_FALSE;
    }
    if (row.store && !pbDecoderTryDecodeStore(decoder.get(), storeValue.ptr())) return PB_FALSE;
    if (row.flags && (!pbDecoderTryDecodeBool(decoder.get(), &fullValue) ||
                      !pbDecoderTryDecodeBool(decoder.get(), &privateValue)))
        return PB_FALSE;
    if (!row.rest && pbDecoderRemaining(decoder.get()) != 0) return PB_FALSE;
    if (row.identifierString) {
        // Upper-case hexadecimal only: a flag's identifier is never written otherwise.
        identifierValue = pb::adopt(pbIdentifierTryCreateFromString(nameValue.get()));
        if (!identifierValue) return PB_FALSE;
        nameValue = nullptr;
    }
    if (nameValue) put(name, nameValue);
    if (identifierValue) put(identifier, identifierValue);
    if (storeValue) put(store, storeValue);
    if (row.flags) {
        if (full) *full = fullValue;
        if (includePrivateData) *includePrivateData = privateValue;
    }
    return PB_TRUE;
}

pbIdentifier *csipc___PayloadIdentifier(pbBuffer *payload)
{
    PB_ASSERT(payload);
    auto decoder = pb::adopt(pbDecoderCreate(payload));
    pb::Ref<pbBuffer> text;
    if (!pbDecoderTryDecodeBuffer(decoder.get(), text.ptr())) return nullptr;
    return pbIdentifierTryCreateFromBuffer(text.get());
}

}  // extern "C"

namespace csipc {

void respondStore(ipcServerRequest *request, pbStore *store)
{
    ipcServerRequestRespond(request, PB_TRUE, pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store)).get());
}

pbStore *statusStore(csStatus *optionalStatus)
{
    if (!optionalStatus) return pbStoreCreate();
    auto items = pb::adopt(csStatusItems(optionalStatus));
    return csStatusItemsStore(items.get());
}

}  // namespace csipc

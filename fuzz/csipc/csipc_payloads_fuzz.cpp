/* Any bytes as the payload of a csipc IPC function (the first byte picks which of the eleven, or,
   for the twelfth, store text that the migration function gets in its legacy binary form): no
   abort, no leak; what decodes has the values its kind promises, names that pass their checks,
   and a migrated configuration that a second run leaves as it is. */
#include "cs/object/cs_object_record.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "csipc/csipc_private.h"
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"

namespace csipc_payloads_fuzz {

namespace {

/* What "csipcUpdate" does with a configuration, twice: the second run changes nothing. */
void migrate(pbStore *config)
{
    auto update = pb::adopt(csUpdateCreate(config));
    csUpdateTableUpdate(update.ptr());
    auto migrated = pb::adopt(csUpdateCurrent(update.get()));
    csUpdateTableUpdate(update.ptr());
    auto second = pb::adopt(csUpdateCurrent(update.get()));
    PBFUZZ_CHECK(pbStoreCompare(second.get(), migrated.get()) == 0);
}

void decode(PB_INT kind, pbBuffer *payload)
{
    pb::Ref<pbString> name;
    pb::Ref<pbIdentifier> identifier;
    pb::Ref<pbStore> store;
    PB_BOOL full = 2, includePrivate = 2;
    const bool decoded = csipc___PayloadTryDecode(kind, payload, name.ptr(), identifier.ptr(), store.ptr(), &full,
                                                  &includePrivate);
    const bool observe = kind >= CSIPC___PAYLOAD_MODULE_START_OBSERVE;
    auto first = pb::adopt(csipc___PayloadIdentifier(payload));
    // A start or stop that decodes whole names its observation first.
    if (decoded && observe) PBFUZZ_CHECK(first && pbIdentifierCompare(first.get(), identifier.get()) == 0);
    if (!decoded) {
        PBFUZZ_CHECK(!name && !identifier && !store && full == 2 && includePrivate == 2);
        return;
    }
    switch (kind) {
    case CSIPC___PAYLOAD_MODULE_CONFIG: PBFUZZ_CHECK(full != 2 && includePrivate != 2); [[fallthrough]];
    case CSIPC___PAYLOAD_MODULE_INFO:
    case CSIPC___PAYLOAD_MODULE_STATUS:
    case CSIPC___PAYLOAD_MODULE_START_OBSERVE: PBFUZZ_CHECK(name && pbModuleNameOk(name.get())); break;
    case CSIPC___PAYLOAD_OBJECT_STATUS:
    case CSIPC___PAYLOAD_OBJECT_START_OBSERVE: PBFUZZ_CHECK(name && csObjectRecordNameOk(name.get())); break;
    case CSIPC___PAYLOAD_SORT_NORMALIZE_CONFIG:
        PBFUZZ_CHECK(name && pbNameUpperCaseOk(name.get(), PB_TRUE) && store && full != 2 && includePrivate != 2);
        break;
    case CSIPC___PAYLOAD_UPDATE:
        PBFUZZ_CHECK(store);
        migrate(store.get());
        break;
    default: PBFUZZ_CHECK(identifier && !name); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("csipc");
    pbfuzz::setInput(data, size);
    const PB_INT kind = pbfuzz::take(data, size) % (CSIPC___PAYLOAD_COUNT + 1);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    if (kind < CSIPC___PAYLOAD_COUNT) {
        decode(kind, input.get());
        return 0;
    }
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (store) decode(CSIPC___PAYLOAD_UPDATE, pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store.get())).get());
    return 0;
}

}  // namespace csipc_payloads_fuzz

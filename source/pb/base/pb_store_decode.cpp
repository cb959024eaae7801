/* Reading a store in any store encoding: header, named encoding or guess. */
#include "pb/base/pb_store_decode.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_header.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_deprecated_store_private.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_location.h"
#include "pb/json/pb_json_convert.h"
#include "pb/json/pb_json_decode.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Turns a buffer of bytes into a store, or into an error that tells what failed. pbStoreDecode
// looks for a file header first; the content behind it goes to the reader for the encoding the
// header names, while data without a header or a named encoding goes to guess, which tries one
// reader after another. Outcomes travel as pbStoreDecodeResult objects, and the header record is
// joined to the store at the end. pbStoreTryDecode wraps the same path for callers that want just
// the store and the header.
pbStoreDecodeResult *errorResult(PB_INT code)
{
    auto error = pb::adopt(pbStoreDecodeErrorCreate(code, nullptr));
    return pbStoreDecodeResultCreateError(error.get());
}

pbStoreDecodeResult *successResult(pbStore *store)
{
    // The header slot stays null here; pbStoreDecode builds a second result with the record once
    // the content has decoded.
    return pbStoreDecodeResultCreateSuccess(store, nullptr);
}

/* JSON (encoding 5): decoded, then converted when it is an object or an array. Store files are
   read 101 levels deep, not the decoder's default 50, so every store the writers accept reads back. */
constexpr PB_INT kJsonStoreDepth = 101;

pbStoreDecodeResult *decodeJson(pbBuffer *buffer, pbLocation *base)
{
    auto opt = pb::adopt(pbJsonOptionsCreate());
    pbJsonOptionsSetDecodeMaxDepth(opt.ptr(), kJsonStoreDepth);
    auto json = pb::adopt(pbJsonDecodeWithOptions(buffer, opt.get(), base));
    if (pbJsonDecodeResultIsError(json.get())) {
        auto jsonError = pb::adopt(pbJsonDecodeResultError(json.get()));
        // The JSON error is nested in the store error, so its own details stay reachable for the
        // caller.
        auto error = pb::adopt(pbStoreDecodeErrorCreateWithJsonDecodeError(jsonError.get()));
        return pbStoreDecodeResultCreateError(error.get());
    }
    auto value = pb::adopt(pbJsonDecodeResultValue(json.get()));
    // A bare number or string can be good JSON but has no members or items to make a store from,
    // so it fails with the location of the value.
    if (!pbJsonValueIsObject(value.get()) && !pbJsonValueIsArray(value.get())) {
        auto location = pb::adopt(pbJsonValueLocation(value.get()));
        auto error = pb::adopt(pbStoreDecodeErrorCreate(PB_STORE_DECODE_ERROR_CODE_JSON_VALUE, location.get()));
        return pbStoreDecodeResultCreateError(error.get());
    }
    auto store = pb::adopt(pbJsonConvertToStore(value.get()));
    return successResult(store.get());
}

/* Data without a named encoding. The legacy text reader takes anything, so it wins only when
   it finds a use for every line that is not blank: a damaged file in another encoding is an
   error, not a near-empty store. */
pbStoreDecodeResult *guess(pbBuffer *buffer, pbLocation *base)
{
    // The order decides when several readers would accept the same data. Empty or blank input
    // already succeeds here, as an empty store.
    auto standard = pb::adopt(pbStoreDecodeHeaderless(buffer, base, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    if (pbStoreDecodeResultIsSuccess(standard.get())) return standard.release();
    auto json = pb::adopt(decodeJson(buffer, base));
    if (pbStoreDecodeResultIsSuccess(json.get())) return json.release();
    auto binary = pb::adopt(pbStoreDecodeHeaderless(buffer, base, PB_STORE_ENCODING_HEADERLESS_LEGACY_BINARY));
    if (pbStoreDecodeResultIsSuccess(binary.get())) return binary.release();
    auto text = pb::adopt(pb___StoreLegacyTextTryDecodeStrict(buffer));
    if (text) return successResult(text.get());
    // The errors of the failed attempts are dropped, since nothing tells which encoding was meant;
    // the caller gets the plain encoding code without a location.
    return errorResult(PB_STORE_DECODE_ERROR_CODE_ENCODING);
}

}  // namespace

extern "C" {

pbStoreDecodeResult *pbStoreDecode(pbBuffer *buffer, pbLocation *baseLocation)
{
    PB_ASSERT(buffer);
    auto headerResult = pb::adopt(pbHeaderDecode(buffer, baseLocation));
    if (pbHeaderDecodeResultIsError(headerResult.get())) {
        auto headerError = pb::adopt(pbHeaderDecodeResultError(headerResult.get()));
        // This one code is taken as "there is no header", so the whole buffer is guessed. Other
        // header errors are reported with the header error nested, because guessing would hide
        // them.
        if (pbHeaderDecodeErrorCode(headerError.get()) == PB_HEADER_DECODE_ERROR_CODE_HEADER_START)
            return guess(buffer, baseLocation);
        auto error = pb::adopt(pbStoreDecodeErrorCreateWithHeaderDecodeError(headerError.get()));
        return pbStoreDecodeResultCreateError(error.get());
    }
    auto fileHeader = pb::adopt(pbHeaderDecodeResultHeader(headerResult.get()));
    auto record = pb::adopt(pbStoreHeaderTryDecodeFromHeader(fileHeader.get()));
    if (!record) return errorResult(PB_STORE_DECODE_ERROR_CODE_HEADER);
    auto content = pb::adopt(pbHeaderDecodeResultTrailing(headerResult.get()));
    // Positions in the content are counted from this base, so that errors name lines of the whole
    // buffer and not of the part behind the header.
    auto contentBase = pb::adopt(pbHeaderDecodeResultTrailingBaseLocation(headerResult.get()));
    // -1 means that the record names no encoding, and the content is then guessed like data
    // without a header.
    const PB_INT encoding = pbStoreHeaderEncoding(record.get());
    auto result = pb::adopt(encoding == -1 ? guess(content.get(), contentBase.get())
                                           : pbStoreDecodeHeaderless(content.get(), contentBase.get(),
                                                                     pbStoreEncodingToHeaderless(encoding)));
    if (pbStoreDecodeResultIsError(result.get())) return result.release();
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    // The reader's result carries no header, so a new one is built that holds the store and the
    // record together.
    return pbStoreDecodeResultCreateSuccess(store.get(), record.get());
}

pbStore *pbStoreTryDecode(pbBuffer *buffer, pbLocation *baseLocation, pbStoreHeader **header)
{
    PB_ASSERT(buffer);
    // Cleared before decoding, so a failed call leaves null and not the caller's earlier record.
    if (header) pb::replace(header, (pbStoreHeader *)nullptr);
    auto result = pb::adopt(pbStoreDecode(buffer, baseLocation));
    if (pbStoreDecodeResultIsError(result.get())) return nullptr;
    // The getter returns a new reference, which passes to the caller; it is null when the data had
    // no header.
    if (header) *header = pbStoreDecodeResultHeader(result.get());
    return pbStoreDecodeResultStore(result.get());
}

pbStoreDecodeResult *pbStoreDecodeHeaderless(pbBuffer *buffer, pbLocation *baseLocation, PB_INT encoding)
{
    PB_ASSERT(buffer);
    PB_ASSERT(PB_STORE_ENCODING_OK( encoding ) && pbStoreEncodingIsHeaderless( encoding ));
    switch (encoding) {
    case PB_STORE_ENCODING_HEADERLESS_STANDARD:
        return pb___StoreDecodeStandard(buffer, baseLocation);
    case PB_STORE_ENCODING_HEADERLESS_JSON:
        return decodeJson(buffer, baseLocation);
    case PB_STORE_ENCODING_HEADERLESS_LEGACY_TEXT: {
        // Invalid bytes read as U+FFFD: this reader takes anything.
        auto store = pb::adopt(pbStoreLegacyTextTryDecodeFromBuffer(buffer, PB_CHARSET_UTF_8, 0, PB_NLF_FLAGS_ALL));
        if (!store) return errorResult(PB_STORE_DECODE_ERROR_CODE_ENCODING);
        return successResult(store.get());
    }
    // Legacy binary: the assertion above admits headerless encodings alone, and the other three
    // have their own cases.
    default: {
        auto store = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(buffer));
        if (!store) return errorResult(PB_STORE_DECODE_ERROR_CODE_LEGACY_BINARY_ENCODING);
        return successResult(store.get());
    }
    }
}

}  // extern "C"

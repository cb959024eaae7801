/* Writing a store in one of the store encodings. */
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_encode_private.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/base/pb_store_header.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_byte_sink.h"
#include "pb/json/pb_json_convert.h"
#include "pb/json/pb_json_encode.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* Writes the content in the encoding (either form) to the sink; false for a store too deep. */
bool writeContent(pbStore *store, PB_INT encoding, pbByteSink *sink, bool braced = false)
{
    // The encoding is first reduced to its headerless form, so encodings 0 to 3 and their
    // headerless partners share one branch each. Any header has been dealt with by the caller
    // before the sink gets here.
    switch (pbStoreEncodingToHeaderless(encoding)) {
    case PB_STORE_ENCODING_HEADERLESS_STANDARD:
        // The one branch that looks at braced, and the one that can return false; the others
        // ignore the flag and report success.
        return braced ? pb___StoreEncodeStandardBraced(store, sink) : pb___StoreEncodeStandard(store, sink);
    case PB_STORE_ENCODING_HEADERLESS_JSON:
        pb___StoreEncodeJson(store, sink);
        return true;
    case PB_STORE_ENCODING_HEADERLESS_LEGACY_TEXT: {
        auto buffer = pb::adopt(
            pbStoreLegacyTextTryEncodeToBuffer(store, PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
        PB_ASSERT(buffer);
        pbByteSinkWrite(sink, buffer.get());
        return true;
    }
    default: {
        auto buffer = pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store));
        pbByteSinkWrite(sink, buffer.get());
        return true;
    }
    }
}

/* The readers stop at 100 levels; what is written must read back. */
bool tooDeep(pbStore *store)
{
    // The limit passed in also bounds the walk: the depth function returns at most limit + 1,
    // which is enough to tell "too deep" without following the nesting any further.
    return pb___StoreEncodeStandardDepth(store, PB___STORE_LEGACY_MAX_LEVELS) > PB___STORE_LEGACY_MAX_LEVELS;
}

/* The header (for encodings 0 to 3) and the content in a new buffer; null for a store too deep. */
pbBuffer *encodeWithHeader(pbStore *store, pbStoreHeader *header, PB_INT encoding, bool braced)
{
    auto bufferSink = pb::adopt(pbBufferByteSinkCreate());
    auto sink = pb::adopt(pbBufferByteSinkByteSink(bufferSink.get()));
    // For encodings with a header, sink is replaced by one that wraps the buffer's sink, so the
    // content below is written through the header sink and still ends up in bufferSink. Headerless
    // encodings skip this and never touch header, which may then be null.
    if (!pbStoreEncodingIsHeaderless(encoding)) {
        auto fileHeader = pb::adopt(pbStoreHeaderEncodeToHeader(header));
        auto headerSink = pb::adopt(pbHeaderByteSinkCreate(sink.get(), fileHeader.get()));
        sink = pb::adopt(pbHeaderByteSinkByteSink(headerSink.get()));
    }
    // On failure the adopted references release the partly filled buffer, so the caller gets null
    // and no partial output.
    if (!writeContent(store, encoding, sink.get(), braced)) return nullptr;
    return pbBufferByteSinkBuffer(bufferSink.get());
}

}  // namespace

extern "C" {

pbBuffer *pbStoreEncode(pbStore *store, pbStoreHeader *header)
{
    PB_ASSERT(store);
    PB_ASSERT(header);
    // Checked before any sink exists, and for every encoding: the JSON and legacy branches of
    // writeContent have no result for a store that is too deep.
    if (tooDeep(store)) return nullptr;
    const PB_INT encoding = pbStoreHeaderEncoding(header);
    // An encoding of -1 means the header names none. The fallback is the standard encoding with a
    // header, so the file header is still written.
    return encodeWithHeader(store, header, encoding == -1 ? PB_STORE_ENCODING_STANDARD : encoding, false);
}

pbBuffer *pb___StoreEncodeBraced(pbStore *store, pbStoreHeader *header)
{
    PB_ASSERT(store);
    PB_ASSERT(header);
    const PB_INT encoding = pbStoreHeaderEncoding(header);
    // Braces exist in the standard text alone; with another encoding writeContent would drop the
    // flag silently and the caller would lose the protection against a cut file.
    PB_ASSERT(encoding == -1 || pbStoreEncodingToHeaderless( encoding ) == PB_STORE_ENCODING_HEADERLESS_STANDARD);
    if (tooDeep(store)) return nullptr;
    return encodeWithHeader(store, header, encoding == -1 ? PB_STORE_ENCODING_STANDARD : encoding, true);
}

pbBuffer *pbStoreEncodeHeaderless(pbStore *store, PB_INT encoding)
{
    PB_ASSERT(store);
    PB_ASSERT(PB_STORE_ENCODING_OK( encoding ) && pbStoreEncodingIsHeaderless( encoding ));
    if (tooDeep(store)) return nullptr;
    // The null header is fine because the assertion above admits headerless encodings only, and
    // encodeWithHeader reads the header for the others alone.
    return encodeWithHeader(store, nullptr, encoding, false);
}

/* JSON: pbJsonConvertFromStore, then pbJsonEncode with the default options, written to the sink. */
void pb___StoreEncodeJson(pbStore *store, pbByteSink *sink)
{
    PB_ASSERT(store);
    PB_ASSERT(sink);
    auto value = pb::adopt(pbJsonConvertFromStore(store));
    auto buffer = pb::adopt(pbJsonEncode(value.get()));
    PB_ASSERT(buffer);
    pbByteSinkWrite(sink, buffer.get());
}

}  // extern "C"

/* Trust bundles: the token in a "CRY_TRUST_BUNDLE" file header, the data after it unchanged. */
#include "cry/trust/cry_trust_bundle.h"

#include "cry/cry_module.h"
#include "cry/trust/cry_trust_pieces_private.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_byte_sink.h"
#include "pb/io/pb_header_byte_source.h"
#include "pb/io/pb_header_info.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Packs a token and its data into one stream and takes them apart again. Packing puts a header
// sink in front of the bundle sink and copies the data through it; unpacking reads the header,
// checks its type, restores the token and copies the rest out. The buffer variants wrap the stream
// variants with in-memory sources and sinks. The token's signature plays no part here: checking it
// is left to cryTrustTokenTryVerify, over the data unpacked.
constexpr const char kType[] = "CRY_TRUST_BUNDLE";

pb::Ref<pbString> bundleType() { return pb::adopt(pbStringCreateFromCstr(kType, -1)); }

// The store gets two entries, "token" and "info". Unpacking needs only "token"; without it the
// bundle is refused.
pb::Ref<pbHeader> bundleHeader(cryTrustToken *token)
{
    auto header = pb::adopt(pbHeaderCreate(bundleType().get()));
    pbHeaderSetModuleVersion(header.ptr(), pb::adopt(pbModuleVersion(cryModule())).get());
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "token", -1, pb::adopt(cryTrustTokenStore(token)).get());
    pbStoreSetStoreCstr(store.ptr(), "info", -1,
                        pb::adopt(pbHeaderInfoStore(pb::adopt(pbHeaderInfoGenerate()).get())).get());
    pbHeaderSetStore(header.ptr(), store.get());
    return header;
}

/* The rest of the source into the sink, flushed; false on an error of either. */
bool copyAll(pbByteSource *source, pbByteSink *sink)
{
    // A piece shorter than kCopyPiece ends the copy: 2500000 bytes go over as 1048576, 1048576 and
    // 402848. Data of an exact multiple takes one more read, which gives 0 bytes and writes
    // nothing.
    const bool copied = cry::trust::eachPiece(source, cry::trust::kCopyPiece, [&](const uint8_t *bytes, PB_INT count) {
        return pbByteSinkWriteBytes(sink, bytes, count);
    });
    // The flush runs even after a failed copy, and the error is asked for after it, so that a
    // failure which shows only on flushing still counts.
    const bool flushed = pbByteSinkFlush(sink);
    return copied && flushed && !pbByteSinkError(sink);
}

}  // namespace

extern "C" {

PB_BOOL cryTrustBundleTryPack(cryTrustToken *token, pbByteSource *data, pbByteSink *bundle)
{
    PB_ASSERT(token);
    PB_ASSERT(data);
    PB_ASSERT(bundle);
    auto headerSink = pb::adopt(pbHeaderByteSinkCreate(bundle, bundleHeader(token).get()));
    auto sink = pb::adopt(pbHeaderByteSinkByteSink(headerSink.get()));
    // The header's write went to the bundle sink, which latched a failure of its own.
    const bool copied = copyAll(data, sink.get());
    return copied && !pbByteSinkError(bundle);
}

PB_BOOL cryTrustBundleTryPackWithBuffer(cryTrustToken *token, pbBuffer *data, pbBuffer **bundle)
{
    PB_ASSERT(data);
    PB_ASSERT(bundle);
    PB_ASSERT(*bundle);
    auto source = pb::adopt(pbBufferByteSourceCreate(data));
    // The bundle is collected apart from the caller's buffer, because a pack that fails halfway
    // may already have written the header and some data.
    auto collected = pb::adopt(pbBufferByteSinkCreate());
    if (!cryTrustBundleTryPack(token, pb::adopt(pbBufferByteSourceByteSource(source.get())).get(),
                               pb::adopt(pbBufferByteSinkByteSink(collected.get())).get()))
        return false;
    pbBufferAppend(bundle, pb::adopt(pbBufferByteSinkBuffer(collected.get())).get());
    return true;
}

// The type and the token entry are checked before any data is written, so a foreign header leaves
// the sink untouched. A later read or write error also gives null, but by then part of the data
// may be in the sink, and the caller has to discard it.
cryTrustToken *cryTrustBundleTryUnpack(pbByteSource *bundle, pbByteSink *data)
{
    PB_ASSERT(bundle);
    PB_ASSERT(data);
    auto headerSource = pb::adopt(pbHeaderByteSourceCreate(bundle, PB_FALSE, nullptr));
    auto header = pb::adopt(pbHeaderByteSourceHeader(headerSource.get()));
    if (!header || !pbHeaderIsType(header.get(), bundleType().get())) return nullptr;
    auto tokenStore = pb::adopt(pbStoreStoreCstr(pb::adopt(pbHeaderStore(header.get())).get(), "token", -1));
    if (!tokenStore) return nullptr;
    // Restoring does not fail on damaged members, it leaves them unset; such a token still unpacks
    // and is turned down when it is verified.
    auto token = pb::adopt(cryTrustTokenRestore(tokenStore.get()));
    // The header source ends where the bundle source fails; the failure is the bundle source's.
    if (!copyAll(pb::adopt(pbHeaderByteSourceByteSource(headerSource.get())).get(), data) || pbByteSourceError(bundle))
        return nullptr;
    return token.release();
}

cryTrustToken *cryTrustBundleTryUnpackWithBuffer(pbBuffer *bundle, pbBuffer **data)
{
    PB_ASSERT(bundle);
    PB_ASSERT(data);
    PB_ASSERT(*data);
    auto source = pb::adopt(pbBufferByteSourceCreate(bundle));
    // Collected separately for the same reason as in packing: *data must not keep part of a bundle
    // that failed.
    auto collected = pb::adopt(pbBufferByteSinkCreate());
    auto token = pb::adopt(cryTrustBundleTryUnpack(pb::adopt(pbBufferByteSourceByteSource(source.get())).get(),
                                                   pb::adopt(pbBufferByteSinkByteSink(collected.get())).get()));
    if (!token) return nullptr;
    pbBufferAppend(data, pb::adopt(pbBufferByteSinkBuffer(collected.get())).get());
    return token.release();
}

}  // extern "C"

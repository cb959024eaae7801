/* The DTLS context: the shared builder over DTLS_method, plus the cookie exchange. Cookies are a
   digest of a process-wide random key and the peer's address, so a listener keeps no state per
   peer and a cookie proves only that the peer receives at its claimed address. */
#include "ins/stack/ins_dtls_openssl_ctx_private.h"

#include <netinet/in.h>
#include <string.h>

#include "cry/hash/cry_hash.h"
#include "in/udp/in_udp_address_internal.h"
#include "ins/ins_private.h"
#include "ins/stack/ins_openssl_ctx_private.h"
#include "pb/base/pb_string_format.h"
#include "pb/sys/pb_mem.h"

// Wraps one SSL_CTX for DTLS, filled by the shared builder as the kDtls table directs, and answers
// OpenSSL's cookie callbacks. ins___DtlsOpensslContextIdsStartup has to run first: the builder
// reads the session-id text it makes, and the cookie encoder asserts the identifier. Generating
// and verifying both recompute the cookie through cookieOfPeer, so nothing is kept between a
// peer's two ClientHello messages.
struct ins___DtlsOpensslCtx {
    pbObj obj;
    ins::OpensslCtxFields fields;
};

pbIdentifier *ins___DtlsOpensslCtxCookieId;
char *ins___DtlsOpensslCtxIdCstr;
PB_INT ins___DtlsOpensslCtxIdLength;

namespace {

// The size of a SHA2-256 digest; the generate callback asserts it before copying into OpenSSL's
// buffer.
constexpr unsigned int kCookieLength = 32;

// Yields only the version bits, which the builder joins with SSL_OP_ALL. With neither flag set the
// result is 0 and no version is switched off here.
uint64_t dtlsProtocolOptions(PB_INT flags)
{
    uint64_t options = 0;
    if (flags & INS_STACK_FLAG_DISABLE_DTLS_V1) options |= SSL_OP_NO_DTLSv1;
    if (flags & INS_STACK_FLAG_DISABLE_DTLS_V1_2) options |= SSL_OP_NO_DTLSv1_2;
    return options;
}

void dtlsFinish(SSL_CTX *ctx)
{
    // This option makes a DTLS server answer a ClientHello that has no cookie with a
    // HelloVerifyRequest; the two callbacks below supply and check that cookie.
    SSL_CTX_set_options(ctx, SSL_OP_COOKIE_EXCHANGE);
    SSL_CTX_set_cookie_generate_cb(ctx, ins___DtlsOpensslCtxCookieGenerate);
    SSL_CTX_set_cookie_verify_cb(ctx, ins___DtlsOpensslCtxCookieVerify);
    // Partial writes let SSL_write report fewer bytes than it was given. The moving buffer lets a
    // retry pass the same data from another address, which OpenSSL would otherwise refuse as a bad
    // write retry.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

// The session-id members are addresses of the globals, not their values, because this table is
// constant while the text is made at module start.
constexpr ins::OpensslCtxKind kDtls = {
    .streamTitle = "INS___DTLS_OPENSSL_CTX",
    .function = "ins___DtlsOpensslCtxTryCreate()",
    .method = DTLS_method,
    .sessionIdContext = &ins___DtlsOpensslCtxIdCstr,
    .sessionIdContextLength = &ins___DtlsOpensslCtxIdLength,
    .protocolOptions = dtlsProtocolOptions,
    .finish = dtlsFinish,
};

void dtlsCtxFree(pbObj *obj) { ins::opensslCtxFieldsFree(&((ins___DtlsOpensslCtx *)obj)->fields); }

ins::OpensslCtxFields *fieldsOf(ins___DtlsOpensslCtx *ctx)
{
    PB_ASSERT(ctx);
    return &ctx->fields;
}

/* The cookie of the peer the SSL object's read BIO reports. */
pb::Ref<pbBuffer> cookieOfPeer(SSL *ssl)
{
    PB_ASSERT(ssl);
    // The conversion below gets the full size of this structure, not the count the BIO returned,
    // so zeroing gives defined values to bytes the BIO leaves untouched.
    sockaddr_in6 peer{};
    PB_ASSERT(BIO_dgram_get_peer(SSL_get_rbio(ssl), &peer) > 0);
    pb::Ref<inUdpAddress> address;
    PB_ASSERT(in___UdpAddressTryConvertFromSockaddr(address.ptr(), &peer, sizeof peer));
    return pb::adopt(ins___DtlsOpensslCtxCookieTryEncode(address.get()));
}

}  // namespace

PB_TYPE_DEFINE(ins, INS___DTLS_OPENSSL_CTX, ins___DtlsOpensslCtx, ins___DtlsOpensslCtx, dtlsCtxFree, nullptr, nullptr);

extern "C" {

void ins___DtlsOpensslContextIdsStartup(void)
{
    ins___DtlsOpensslCtxCookieId = pbIdentifierCreate();
    ins::opensslCtxIdTextMake(&ins___DtlsOpensslCtxIdCstr, &ins___DtlsOpensslCtxIdLength);
}

void ins___DtlsOpensslContextIdsShutdown(void)
{
    ins::opensslCtxIdTextFree(&ins___DtlsOpensslCtxIdCstr, &ins___DtlsOpensslCtxIdLength);
    pb::replace(&ins___DtlsOpensslCtxCookieId, nullptr);
}

ins___DtlsOpensslCtx *ins___DtlsOpensslCtxTryCreate(cryX509Session *session, struct insStackOptions *options,
                                                    trAnchor *optionalAnchor)
{
    auto ctx = pb::adopt(ins___DtlsOpensslCtxCreateObj());
    // On failure the adopted object is released on return, and dtlsCtxFree drops whatever the
    // builder had already stored in it.
    if (!ins::opensslCtxTryBuild(&ctx->fields, kDtls, session, options, optionalAnchor)) return nullptr;
    return ctx.release();
}

void ins___DtlsOpensslCtxTraceCompleteAnchor(ins___DtlsOpensslCtx *ctx, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, fieldsOf(ctx)->trs);
}

cryX509Session *ins___DtlsOpensslCtxCryX509Session(ins___DtlsOpensslCtx *ctx)
{
    return cryX509SessionRetain(fieldsOf(ctx)->session);
}

struct insStackOptions *ins___DtlsOpensslCtxOptions(ins___DtlsOpensslCtx *ctx)
{
    return insStackOptionsRetain(fieldsOf(ctx)->options);
}

SSL_CTX *ins___DtlsOpensslCtxPeekOpensslSslCtx(ins___DtlsOpensslCtx *ctx) { return fieldsOf(ctx)->sslCtx; }

pbBuffer *ins___DtlsOpensslCtxCookieTryEncode(inUdpAddress *udpAddress)
{
    PB_ASSERT(udpAddress);
    PB_ASSERT(ins___DtlsOpensslCtxCookieId);
    // The identifier is the secret part and the address the varying part: one peer gets the same
    // digest for the whole process run, another address or another run gives a different one.
    auto text = pb::adopt(pbStringCreateFromFormatCstr("%o:%o", -1, pbIdentifierObj(ins___DtlsOpensslCtxCookieId),
                                                       inUdpAddressObj(udpAddress)));
    auto hash = pb::adopt(cryHashTryCreate(CRY_HASH_ALGORITHM_SHA2_256));
    if (!hash) return nullptr;
    PB_INT length = 0;
    char *utf8 = pbStringConvertToUtf8(text.get(), PB_FALSE, &length);
    cryHashUpdateBytes(hash.get(), utf8, length);
    pbMemFree(utf8);
    return cryHashFinal(hash.get());
}

// Returning 0 tells OpenSSL that no cookie could be made, and the handshake step fails.
int ins___DtlsOpensslCtxCookieGenerate(SSL *ssl, unsigned char *cookie, unsigned int *cookieLength)
{
    PB_ASSERT(cookie);
    PB_ASSERT(cookieLength);
    auto computed = cookieOfPeer(ssl);
    if (!computed) return 0;
    PB_ASSERT(pbBufferLength(computed.get()) == kCookieLength);
    memcpy(cookie, pbBufferBacking(computed.get()), kCookieLength);
    *cookieLength = kCookieLength;
    return 1;
}

int ins___DtlsOpensslCtxCookieVerify(SSL *ssl, const unsigned char *cookie, unsigned int cookieLength)
{
    auto computed = cookieOfPeer(ssl);
    // The length is tested before the comparison, so a shorter cookie is not read past its end:
    // one of 16 bytes is refused here.
    if (!computed || cookieLength != kCookieLength) return 0;
    PB_ASSERT(cookie);
    return memcmp(cookie, pbBufferBacking(computed.get()), kCookieLength) == 0 ? 1 : 0;
}

}  // extern "C"

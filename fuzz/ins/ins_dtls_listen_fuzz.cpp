/* Datagrams into a listening DTLS server SSL of our context on our BIO: DTLSv1_listen with our
   cookies, then the handshake when a ClientHello returns a valid cookie. The input is a sequence
   of datagrams, each a two-byte big-endian length and its bytes, all from one peer. A ClientHello
   whose cookie field is 32 bytes long gets that peer's valid cookie written into it, so that the
   fuzzer reaches past the cookie exchange. Nothing aborts; listen answers -1, 0 or 1; every
   datagram we send goes to the peer and fits the MTU. */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "fuzz_support.h"
#include "in/base/in_address.h"
#include "ins/dtls/ins_dtls_bio_private.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "pb/runtime/pb_ref.h"

namespace ins_dtls_listen_fuzz {

namespace {

constexpr size_t kCookieOffset = 13 + 12 + 2 + 32 + 1;  // record, handshake, version, random, session id

/* The server's key and self-signed certificate, made once (libcrypto's objects only; each
   input wraps them anew, so no value outlives the run). */
struct Identity {
    EVP_PKEY *key;
    X509 *certificate;
};

const Identity &identity()
{
    static const Identity made = [] {
        Identity id{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), X509_new()};
        X509_set_version(id.certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(id.certificate), 1);
        X509_NAME *name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)"dtls.example", -1, -1, 0);
        X509_set_issuer_name(id.certificate, name);
        X509_set_subject_name(id.certificate, name);
        X509_NAME_free(name);
        X509_gmtime_adj(X509_getm_notBefore(id.certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(id.certificate), 86400);
        X509_set_pubkey(id.certificate, id.key);
        X509_sign(id.certificate, id.key, EVP_sha256());
        return id;
    }();
    return made;
}

/* One input's server: our DTLS context over an X.509 session of that identity. */
struct Fixture {
    pb::Ref<ins___DtlsOpensslCtx> ctx;
    pb::Ref<insStackOptions> options;
    pb::Ref<inUdpAddress> peer;
    pb::Ref<pbBuffer> cookie;
};

Fixture fixture()
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(ident.ptr(),
                                 pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef(identity().key)).get());
    cryX509IdentitySetCertificate(
        ident.ptr(), pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(identity().certificate)).get());
    auto x509Options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509Options.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509Options.ptr(), ident.get());
    cryX509StackOptionsSetTrustMode(x509Options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    auto stack = pb::adopt(cryX509StackCreate(x509Options.get(), nullptr));
    auto session = pb::adopt(cryX509SessionCreate(stack.get(), nullptr));
    Fixture f;
    f.options = pb::adopt(insStackOptionsCreate());
    f.ctx = pb::adopt(ins___DtlsOpensslCtxTryCreate(session.get(), f.options.get(), nullptr));
    PBFUZZ_CHECK(f.ctx);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    f.peer = pb::adopt(inUdpAddressCreate(pb::adopt(inAddressCreateV4(loopback)).get(), 5004));
    f.cookie = pb::adopt(ins___DtlsOpensslCtxCookieTryEncode(f.peer.get()));
    PBFUZZ_CHECK(f.cookie && pbBufferLength(f.cookie.get()) == 32);
    return f;
}

void patchCookie(std::vector<uint8_t> &datagram, pbBuffer *cookie)
{
    if (datagram.size() < kCookieOffset + 1 + 32) return;
    if (datagram[0] != 22 || datagram[13] != 1 || datagram[kCookieOffset] != 32) return;
    std::memcpy(datagram.data() + kCookieOffset + 1, pbBufferBacking(cookie), 32);
}

/* Takes what the server sent: each to the peer, within the MTU. */
void drain(insDtlsIo *io, const Fixture &f)
{
    while (auto packet = pb::adopt(insDtlsIoSendRead(io))) {
        PBFUZZ_CHECK(inUdpAddressEquals(pb::adopt(inUdpPacketRemoteAddress(packet.get())).get(), f.peer.get()));
        PBFUZZ_CHECK(inUdpPacketPayloadLength(packet.get()) <= insStackOptionsDtlsMaxDatagram(f.options.get()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ins");
    pbfuzz::setInput(data, size);
    const Fixture f = fixture();
    auto io = pb::adopt(insDtlsIoCreate());
    auto trace = pb::adopt(trStreamCreateCstr("INS_DTLS_LISTEN_FUZZ", -1));
    SSL *ssl = SSL_new(ins___DtlsOpensslCtxPeekOpensslSslCtx(f.ctx.get()));
    PBFUZZ_CHECK(ssl);
    BIO *bio = ins___DtlsBioCreate(f.options.get(), io.get(), nullptr, trace.get());
    SSL_set_bio(ssl, bio, bio);
    SSL_set_accept_state(ssl);

    bool listened = false;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>((size_t)data[at] << 8 | data[at + 1], size - at - 2);
        std::vector<uint8_t> datagram(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        patchCookie(datagram, f.cookie.get());
        auto packet = pb::adopt(inUdpPacketCreateWithPayloadBytes(f.peer.get(), datagram.data(), (PB_INT)datagram.size()));
        insDtlsIoReceiveWrite(io.get(), packet.get());
        if (!listened) {
            BIO_ADDR *client = BIO_ADDR_new();
            const int answer = DTLSv1_listen(ssl, client);
            BIO_ADDR_free(client);
            PBFUZZ_CHECK(answer >= -1 && answer <= 1);
            listened = answer == 1;
        }
        if (listened) SSL_do_handshake(ssl);
        ERR_clear_error();
        drain(io.get(), f);
    }
    SSL_free(ssl);
    return 0;
}

}  // namespace ins_dtls_listen_fuzz

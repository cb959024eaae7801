/* Helpers of the DTLS io, BIO and SRTP tests. */
#include "ins/support/ins_dtls_io_test_support.h"

#include "cry/support/cry_x509_pki_test_support.h"
#include "in/base/in_address.h"
#include "ins/dtls/ins_dtls_bio_private.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/sys/pb_abort.h"
#include "support/pb_test_support.h"

namespace instest {

// Makes addresses and packets from plain values and lets two OpenSSL DTLS endpoints talk without
// opening a socket. Each endpoint's SSL reads and writes through a BIO over its own insDtlsIo.
// deliver() takes datagrams from the send side of one io and puts them on the receive side of the
// other, and handshake() alternates the two SSL calls with deliver() in the calling thread. The
// server's certificate comes from one key and certificate set, made at its first use and shared
// from then on.
pb::Ref<inUdpAddress> udpAddress(const std::string &host, PB_INT port)
{
    auto text = pb::adopt(pbStringCreateFromCstr(host.c_str(), -1));
    auto address = pb::adopt(inAddressTryCreateFromString(text.get()));
    PB_ASSERT(address);
    return pb::adopt(inUdpAddressCreate(address.get(), port));
}

pb::Ref<inUdpPacket> packet(inUdpAddress *remote, const std::string &payload)
{
    return pb::adopt(inUdpPacketCreateWithPayloadBytes(remote, payload.data(), (PB_INT)payload.size()));
}

std::string payloadOf(inUdpPacket *packet)
{
    auto payload = pb::adopt(inUdpPacketPayload(packet));
    return std::string((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get()));
}

std::string remoteOf(inUdpPacket *packet)
{
    return pbtest::textOf(inUdpAddressToString(pb::adopt(inUdpPacketRemoteAddress(packet)).get()));
}

namespace {

// The signal is new and known to nobody else, so if it is asserted right after add, the alert was
// already set. The alertable is taken out again before the result is returned, so a check leaves
// no registration behind.
template <void (*add)(insDtlsIo *, pbAlertable *), void (*del)(insDtlsIo *, pbAlertable *)>
bool alertSet(insDtlsIo *io)
{
    auto signal = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
    add(io, alertable.get());
    const bool set = pbSignalAsserted(signal.get());
    del(io, alertable.get());
    return set;
}

}  // namespace

bool receiveAlertSet(insDtlsIo *io)
{
    return alertSet<ins___DtlsIoReceiveReadAddAlertable, ins___DtlsIoReceiveReadDelAlertable>(io);
}

bool sendAlertSet(insDtlsIo *io) { return alertSet<insDtlsIoSendReadAddAlertable, insDtlsIoSendReadDelAlertable>(io); }

namespace {

const crytest::Pki &pki()
{
    // Made once even when several threads ask at the same time, and never deleted, so no
    // destructor runs for it at program exit.
    static const crytest::Pki *const instance = [] {
        auto *p = new crytest::Pki("ins-dtls");
        const std::string key = p->key("server-key", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        p->selfSigned("server", key, "/CN=dtls.example");
        return p;
    }();
    return *instance;
}

SslCtx dtlsCtx()
{
    SslCtx ctx(SSL_CTX_new(DTLS_method()));
    PB_ASSERT(ctx);
    // The server's certificate is self-signed, so a client that verified it without being given it
    // as trusted would break off the handshake.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    return ctx;
}

}  // namespace

std::string serverCertificateFile() { return pki().path("server.pem"); }

std::string serverKeyFile() { return pki().path("server-key.pem"); }

SslCtx dtlsServerCtx()
{
    SslCtx ctx = dtlsCtx();
    PB_ASSERT(SSL_CTX_use_certificate_file(ctx.get(), serverCertificateFile().c_str(), SSL_FILETYPE_PEM) == 1);
    // The key follows the certificate because OpenSSL compares it with the one already loaded; a
    // pair that does not match fails here instead of in a handshake.
    PB_ASSERT(SSL_CTX_use_PrivateKey_file(ctx.get(), serverKeyFile().c_str(), SSL_FILETYPE_PEM) == 1);
    return ctx;
}

SslCtx dtlsClientCtx() { return dtlsCtx(); }

Endpoint endpoint(SSL_CTX *ctx, bool client, inUdpAddress *self, inUdpAddress *peer, insStackOptions *options)
{
    // SSL_new takes its own reference to the context, so the caller may free ctx before the
    // endpoint.
    Endpoint e{pb::adopt(insDtlsIoCreate()), pb::retain(self), Ssl(SSL_new(ctx))};
    PB_ASSERT(e.ssl);
    auto defaults = pb::adopt(insStackOptionsCreate());
    auto trace = pb::adopt(trStreamCreateCstr(client ? "DTLS_TEST_CLIENT" : "DTLS_TEST_SERVER", -1));
    BIO *bio = ins___DtlsBioCreate(options ? options : defaults.get(), e.io.get(), client ? peer : nullptr,
                                   trace.get());
    // The SSL takes over the BIO; given the same one for reading and writing it uses up a single
    // reference, so nothing is freed here.
    SSL_set_bio(e.ssl.get(), bio, bio);
    if (client)
        SSL_set_connect_state(e.ssl.get());
    else
        SSL_set_accept_state(e.ssl.get());
    return e;
}

int deliver(Endpoint &from, Endpoint &to)
{
    int moved = 0;
    while (auto p = pb::adopt(insDtlsIoSendRead(from.io.get()))) {
        // For the receiver the remote address is the sender, so it is set to from's address before
        // the packet is handed on.
        inUdpPacketSetRemoteAddress(p.ptr(), from.address.get());
        insDtlsIoReceiveWrite(to.io.get(), p.get());
        moved++;
    }
    return moved;
}

bool handshake(Endpoint &client, Endpoint &server)
{
    for (int round = 0; round < 64; round++) {
        // While an end waits for its peer the call returns something other than 1, which is no
        // failure here; an end that is done returns 1 again in each later round.
        const int c = SSL_do_handshake(client.ssl.get());
        const int s = SSL_do_handshake(server.ssl.get());
        // Moved before the results are looked at, so that datagrams written in the last round are
        // also delivered when the function returns true.
        const int moved = deliver(client, server) + deliver(server, client);
        if (c == 1 && s == 1) return true;
        // A later round in which neither end sent anything counts as stuck; the limit of 64 rounds
        // ends an exchange that keeps sending without finishing.
        if (!moved && round > 0) return false;
    }
    return false;
}

}  // namespace instest

/* Helpers of the DTLS io, BIO and SRTP tests: datagrams and addresses from plain values. */
#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_packet.h"
#include "ins/dtls/ins_dtls_io.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/runtime/pb_ref.h"

namespace instest {

/* An address from its host text ("127.0.0.1", "::1") and port. */
pb::Ref<inUdpAddress> udpAddress(const std::string &host, PB_INT port);
pb::Ref<inUdpPacket> packet(inUdpAddress *remote, const std::string &payload);
/* The payload's bytes; the remote address as it prints. */
std::string payloadOf(inUdpPacket *packet);
std::string remoteOf(inUdpPacket *packet);
/* Whether an alert registered now would fire at once: the receive or the send alert is set. */
bool receiveAlertSet(insDtlsIo *io);
bool sendAlertSet(insDtlsIo *io);

struct SslCtxFree {
    void operator()(SSL_CTX *ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};
using SslCtx = std::unique_ptr<SSL_CTX, SslCtxFree>;
using Ssl = std::unique_ptr<SSL, SslFree>;

/* A DTLS context serving a self-signed EC certificate made once per test program, and one
   without certificate for clients; neither verifies its peer. */
SslCtx dtlsServerCtx();
SslCtx dtlsClientCtx();
/* The certificate and key files behind dtlsServerCtx. */
std::string serverCertificateFile();
std::string serverKeyFile();

/* One end of a DTLS conversation over an io of its own, through the DTLS BIO; a client's BIO
   sends to peer, a server's to whoever spoke last. */
struct Endpoint {
    pb::Ref<insDtlsIo> io;
    pb::Ref<inUdpAddress> address;
    Ssl ssl;
};
Endpoint endpoint(SSL_CTX *ctx, bool client, inUdpAddress *self, inUdpAddress *peer,
                  struct insStackOptions *options = nullptr);
/* Moves every queued datagram of from into to, from from's address. How many moved. */
int deliver(Endpoint &from, Endpoint &to);
/* Drives both handshakes, moving datagrams, until both are done (true) or stuck (false). */
bool handshake(Endpoint &client, Endpoint &server);

}  // namespace instest

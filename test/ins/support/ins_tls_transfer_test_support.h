/* Helpers of the TLS transfer and listener tests: ECDSA P-256 credentials made with the openssl
   command, TLS stacks over a fixed identity, loopback IP stacks, waits on a TLS channel with
   deadlines, whole transfers with their SHA-256, and child processes (python ssl, openssl) as the
   far end. */
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "ins/support/ins_child_test_support.h"
#include "ins/support/ins_tls_channel_test_support.h"
#include "ins/tls/ins_tls_channel.h"
#include "pb/runtime/pb_ref.h"

namespace instlstest {

struct Credentials {
    std::string dir, caCert, serverCert, serverKey, clientCert, clientKey;
};
/* Made once per program: a CA and a server and a client certificate it signed (CN and SAN
   "localhost", IP 127.0.0.1 and ::1). */
const Credentials &credentials();

/* A TLS stack whose X.509 stack has the server (or client) identity and trusts the CA; a
   handshakeTimeout of -1 gives kHandshakeTimeoutMs. */
pb::Ref<insStack> tlsStack(PB_INT certificateFlags, bool clientIdentity = false, PB_INT handshakeTimeout = -1,
                           PB_INT stackFlags = 0);
/* A TLS stack whose X.509 stack never yields a session, so it has no TLS context. */
pb::Ref<insStack> stackWithoutContext();

/* A stack on lo for "127.0.0.1" or "::1" (version by the text), once it is up. */
pb::Ref<inStack> loopbackStack(const std::string &host);
pb::Ref<inTcpAddress> tcpAddress(const std::string &host, PB_INT port);

using instest::waitActive;
using instest::waitUntil;
bool waitEnd(insTlsChannel *chan);

/* A client channel to host:port. */
pb::Ref<insTlsChannel> connect(insStack *stack, inStack *ipStack, const std::string &host, PB_INT port,
                               PB_INT tcpFlags = 0);

/* A client and a server channel over one loopback connection (the server from a TCP listener of
   the TLS stack), both active unless a failed expectation says otherwise. */
struct Pair {
    pb::Ref<insTlsChannel> client, server;
};
Pair connectedPair(insStack *clientStack, insStack *serverStack, const std::string &host, PB_INT tcpFlags = 0,
                   inStack *ipStack = nullptr);

/* Deterministic bytes: count bytes at offset of the stream named by seed. */
void fill(uint8_t *bytes, size_t count, uint64_t seed, uint64_t offset);

/* Sends count bytes of the stream seed in blocks of at most block bytes, waiting on the send
   alert when the channel takes nothing; the SHA-256 of what was taken (hex), "" when the channel
   ended first or ms ran out. Terminates the channel afterwards when asked. */
std::string sendStream(insTlsChannel *chan, uint64_t count, uint64_t seed, size_t block = 16384, bool terminate = false,
                       int ms = 300000);
/* Receives until count bytes came, the channel ended or ms ran out; the SHA-256 (hex) of what
   came and its length, and how often it woke to find nothing. */
std::string receiveStream(insTlsChannel *chan, uint64_t count, uint64_t *received = nullptr, int ms = 300000,
                          uint64_t *idleWakes = nullptr);
/* Receives until count bytes came or the channel ended; the bytes. */
std::string receive(insTlsChannel *chan, size_t count);
std::string sha256Hex(const std::string &bytes);

using instest::Child;
using instest::ChildIo;
/* Standard input from /dev/null, standard error left to the test: what line() reads is the output. */
inline const ChildIo kOutputOnly{.input = "/dev/null", .errorsToo = false};

/* The python ssl peer (ins_tls_transfer_peer.py) in a mode on host; port() is 0 when it did not
   start. */
class PythonPeer {
public:
    PythonPeer(const std::string &mode, const std::string &host, const std::string &keylog = "");
    PB_INT port() const { return port_; }
    std::string line(int ms = 60000) { return child_.line(ms); }
    /* SIGUSR1: the slowsink peer starts reading a second later. */
    void go() const;

private:
    Child child_;
    PB_INT port_ = 0;
};

}  // namespace instlstest

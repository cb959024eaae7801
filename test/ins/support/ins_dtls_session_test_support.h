/* Helpers of the DTLS session and channel tests: a small PKI made with the openssl command, TLS/DTLS
   stacks over a fixed identity, and a wire that carries the datagrams between the ios of two
   sessions (or of a session and a raw SSL object) in a thread of its own. */
#pragma once


#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509/cry_x509_sans.h"
#include "in/stack/in_stack.h"
#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_packet.h"
#include "ins/dtls/ins_dtls_io.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/support/ins_child_test_support.h"
#include "ins/support/ins_dtls_io_test_support.h"
#include "ins/support/ins_tls_channel_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace instest::dtls {

/* Keys and certificates below the test temporary directory, made once per program: a CA, a server
   ("server.example"), a client ("client.example") and "other.example", all signed by the CA. */
struct Pki {
    std::string dir;
    std::string caCert;
    std::string key(const std::string &name) const { return dir + "/" + name + "-key.pem"; }
    std::string cert(const std::string &name) const { return dir + "/" + name + ".pem"; }
};
const Pki &pki();

pb::Ref<cryX509Certificate> certificate(const std::string &name);
/* The named key (or keyName's) and certificate; "" gives an identity without either. */
pb::Ref<cryX509Identity> identity(const std::string &name, const std::string &keyName = "");
pb::Ref<cryX509Sans> dnsSans(const std::vector<std::string> &names);

struct StackSetup {
    std::string identity = "server";
    /* The key of another name: an identity whose key does not match its certificate. */
    std::string identityKey;
    PB_INT certificateFlags = 0;
    PB_INT flags = 0;
    PB_INT renegotiateInterval = -1;
    PB_INT handshakeTimeout = -1;
    bool trustCa = true;
    std::vector<std::string> trustedSans;
};
/* A TLS/DTLS stack over a private X.509 stack with the identity and the CA as the only trust. */
pb::Ref<insStack> stack(const StackSetup &setup);

/* An IP stack on 127.0.0.1, or on the address given. */
pb::Ref<inStack> loopbackStack(const std::string &address = "127.0.0.1");
using instest::udpAddress;

/* Live DTLS sessions, channels, their implementations and ios: what a test leaves behind once
   everything it made should be gone. */
long liveDtlsObjects();
/* Whether every DTLS object is gone within ms (associations close on their own first). */
bool dtlsObjectsGone(int ms = pbtest::waitBoundMs);

/* Polls done() every millisecond until it holds or ms have passed. */
bool within(const std::function<bool()> &done, int ms = pbtest::waitBoundMs);

/* The DTLS timer lines of a trace as starts ('S', with the milliseconds logged) and expiries ('E'),
   a start that only goes on with what is left of the same timer left out with its expiry. */
struct DtlsTimerEvent {
    char kind;
    long long left;
};
std::vector<DtlsTimerEvent> dtlsTimerEvents(const std::vector<std::string> &lines);
size_t dtlsTimerStarts(const std::vector<std::string> &lines);

/* Checks the DTLS timer lines of a trace against OpenSSL's timeouts (1 s, doubling) without
   tight tolerances: each start follows the expiry of the one before, each logs no more than its
   timeout left, and the starts came no earlier than the timeouts before them allow, counted from
   since (taken before the channel was made). */
void expectDtlsTimerStarts(const std::vector<std::string> &lines, std::chrono::steady_clock::time_point since,
                           size_t starts);

/* Moves what each io sends into the other's receive queue, with the sender's address as source.
   A filter sees each datagram (direction 0: a to b) and may drop it by answering false. A wire
   of many addresses (addressA and addressB null) makes the source of a datagram from a its
   destination with the port plus 1000, and of one from b the port minus 1000: a's channel to
   port p talks to b's association for port p + 1000. */
class Wire {
public:
    using Filter = std::function<bool(int direction, inUdpPacket *packet)>;
    Wire(insDtlsIo *a, inUdpAddress *addressA, insDtlsIo *b, inUdpAddress *addressB, Filter filter = nullptr);
    ~Wire();
    Wire(const Wire &) = delete;
    Wire &operator=(const Wire &) = delete;

    long carried(int direction) const { return carried_[direction].load(); }

private:
    void run();
    pb::Ref<insDtlsIo> io_[2];
    pb::Ref<inUdpAddress> address_[2];
    Filter filter_;
    std::atomic<bool> stop_{false};
    std::atomic<long> carried_[2] = {0, 0};
    std::thread thread_;
};

using instest::Child;

/* A UDP port on 127.0.0.1 and ::1 that nothing holds just now. */
int freeUdpPort();

}  // namespace instest::dtls

/* Helpers of the TLS channel tests: loopback IP stacks, a small PKI made with the openssl command,
   TLS stacks over it, waits on a channel's signals with deadlines, peer programs and the trace
   properties a channel publishes. */
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cry/x509/cry_x509_sans.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"
#include "ins/stack/ins_stack.h"
#include "ins/support/ins_child_test_support.h"
#include "support/pb_test_support.h"
#include "ins/tls/ins_tls_channel.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"

namespace instest {

/* A stack on lo (IPv4 127.0.0.1 or IPv6 ::1) once it is up. */
pb::Ref<inStack> loopbackInStack(int version);
pb::Ref<inTcpAddress> tcpAddress(const std::string &address, PB_INT port);
std::string loopbackHost(int version);

/* The TLS tests' keys and certificates (EC P-256), made once per program with the openssl command:
   NAME.pem and NAME.key.pem for ca (the one trust anchor), server (localhost, 127.0.0.1, ::1;
   serverAuth), client (client.example; clientAuth), serverOnly (client.example; serverAuth only),
   outsider (outsider.example; clientAuth), sub (an intermediate CA under ca), subClient (as client,
   signed by sub) and rogue (self-signed, localhost). */
std::string pkiPath(const std::string &file);

/* The handshake time-out of the tests' stacks unless one is asked for: the default 10 s ends whole
   handshakes on a loaded machine, where the first one also reads the CA bundle under ASan. Half the
   wait bound, so a wait for a channel's end still sees one that needs it. */
inline constexpr PB_INT kHandshakeTimeoutMs = pbtest::waitBoundMs / 2;

/* What a TLS stack of the tests is made of; -1 keeps an option's default (the handshake time-out
   then is kHandshakeTimeoutMs). */
struct StackSpec {
    std::string identity; /* a PKI name, or "" for none */
    bool trustCa = true;
    PB_INT certificateFlags = -1;
    PB_INT flags = -1;
    PB_INT handshakeTimeout = -1;
    std::vector<std::string> trustedDnsSans;      /* the X.509 stack's trusted SANs */
    std::function<void(struct insStackOptions **)> edit; /* anything else */
};
pb::Ref<insStack> tlsStack(const StackSpec &spec);

/* What a wait wakes on besides the channel's end signal and, until it is asserted, its active
   signal: a wait must never wake on a condition that holds already. A thread that only receives
   must not wake on the send alert, which stays set while the channel could send: its wait would
   return at once, over and over, and on one core starve the thread it waits for. */
enum class Wake { kSendOrReceive, kSend, kReceive };
/* Waits until done() holds, woken by the channel's signals and the alerts wake names; false
   after ms. */
bool waitUntil(insTlsChannel *chan, const std::function<bool()> &done, int ms = 20000,
               Wake wake = Wake::kSendOrReceive);
/* Waits for active or end; whether the channel is active without error. */
bool waitActive(insTlsChannel *chan);

/* Polls done() every millisecond for at most twenty seconds. */
bool eventually(const std::function<bool()> &done);

/* A DNS SAN set. */
pb::Ref<cryX509Sans> dnsSans(const std::vector<std::string> &names);

/* `openssl s_client` towards host:port of the loopback address, verifying the server under ca.pem,
   with the PKI certificate cert (none for "") and the further arguments. */
std::vector<std::string> sClient(int version, PB_INT port, const std::string &cert,
                                 const std::vector<std::string> &more = {});
/* `openssl s_server` on the loopback address, port 0, with the PKI certificate cert and the further
   arguments; one connection. */
std::vector<std::string> sServer(int version, const std::string &cert, const std::vector<std::string> &more = {});

/* A server channel on the next connection of a listener of its own on the loopback address, made
   when the peer started by the returned child with argv(port) connects. */
struct Accepted {
    pb::Ref<insTlsChannel> chan;
    std::unique_ptr<Child> peer;
};
Accepted accept(insStack *stack, int version, const std::function<std::vector<std::string>(PB_INT)> &argv,
                insPolicy *policy = nullptr);

/* The trace lines of channels (RecordingBackend lines) whose property name is name, as the text
   after "name=". */
std::vector<std::string> propertyValues(const std::vector<std::string> &lines, const std::string &name);
/* The buffer in a buffer property's encoded value ("enc:..."); empty when it is none. */
std::string bufferOfValue(const std::string &value);
/* The store in a store property's encoded value; null when it is none. */
pb::Ref<pbStore> storeOfValue(const std::string &value);

}  // namespace instest

/* Helpers of the TLS channel tests. */
#include "ins/support/ins_tls_channel_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509/cry_x509_san.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "in/base/in_address.h"
#include "in/base/in_address_version.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_channel_proposal.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_wait_test_support.h"
#include "tr/tr_property_value_type.h"

// Gives TLS channel tests their loopback stacks, certificates, openssl command lines, waits and
// trace decoding. tlsStack() turns a StackSpec into a stack, using files that madePki() creates on
// first use. accept() plays the server: it listens, starts a child process with the port it got,
// waits for the connection and wraps it in a server channel, whose handshake a test can then
// follow with waitActive() or waitUntil(). Strings found by propertyValues() can be passed to
// bufferOfValue() and storeOfValue() for decoding.
extern char **environ;

namespace instest {

pb::Ref<inStack> loopbackInStack(int version)
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    // Only 6 changes the address version; any other number leaves the option's default.
    if (version == 6) inOptionsSetAddressVersion(options.ptr(), IN_ADDRESS_VERSION_6);
    auto stack = pb::adopt(inStackCreate(options.get(), nullptr));
    // Waiting here lets callers listen or connect straight away. A timeout is recorded as a
    // failure, but the stack is returned all the same.
    EXPECT_TRUE(pbtest::waitFor([&] { return inStackUp(stack.get()) != 0; }, "the loopback stack up"))
        << "IPv" << version;
    return stack;
}

pb::Ref<inTcpAddress> tcpAddress(const std::string &address, PB_INT port)
{
    auto ina = pb::adopt(inAddressTryCreateFromString(crytest::str(address).get()));
    EXPECT_TRUE(ina) << address;
    return pb::adopt(inTcpAddressCreate(ina.get(), port));
}

// This is the bare form. The openssl command lines below put brackets round the IPv6 address,
// because there a colon and the port follow it.
std::string loopbackHost(int version) { return version == 6 ? "::1" : "127.0.0.1"; }

namespace {

const crytest::Pki &madePki()
{
    static crytest::Pki *pki = [] {
        auto *made = new crytest::Pki("ins-tls-pki");
        const std::string curve = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        // One file holds a section for each kind of certificate, and the loop below uses the
        // certificate's name as its section name, so the two must stay equal. serverOnly has the
        // same SAN as client and differs only in its extended usage, so a server that rejects it
        // does so for the usage and not for the name.
        made->write("ext.cnf",
                    "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n"
                    "[server]\nsubjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                    "extendedKeyUsage=serverAuth\n"
                    "[client]\nsubjectAltName=DNS:client.example\nextendedKeyUsage=clientAuth\n"
                    "[serverOnly]\nsubjectAltName=DNS:client.example\nextendedKeyUsage=serverAuth\n"
                    "[outsider]\nsubjectAltName=DNS:outsider.example\nextendedKeyUsage=clientAuth\n");
        made->write("sub.cnf", "[sub]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n");
        // key() adds ".pem" to the name it is given, which is why the calls that follow refer to
        // ca.key.pem.
        made->key("ca.key", curve);
        made->selfSigned("ca", "ca.key.pem", "/CN=Test CA",
                         "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign");
        // The CA signs six certificates one after another or through its sub CA: the loop uses
        // serials 10 to 13, sub gets 14 and subClient 15.
        int serial = 10;
        for (const char *name : {"server", "client", "serverOnly", "outsider"}) {
            made->key(std::string(name) + ".key", curve);
            made->signedBy(name, std::string(name) + ".key.pem", std::string("/CN=") + name, "ca.pem", "ca.key.pem",
                           std::to_string(serial++), "ext.cnf", name);
        }
        made->key("sub.key", curve);
        made->signedBy("sub", "sub.key.pem", "/CN=Test Sub CA", "ca.pem", "ca.key.pem", std::to_string(serial++),
                       "sub.cnf", "sub");
        made->key("subClient.key", curve);
        // The issuer is the sub CA, so a peer that trusts only ca.pem also needs sub.pem to
        // complete the chain. Name and usage come from the client section, which leaves the longer
        // chain as the difference from client.
        made->signedBy("subClient", "subClient.key.pem", "/CN=subClient", "sub.pem", "sub.key.pem",
                       std::to_string(serial++), "ext.cnf", "client");
        made->key("rogue.key", curve);
        // The SAN fits localhost but no CA signed the certificate, so a peer trusting only the
        // test CA has to reject it for its issuer and not for its name.
        made->selfSigned("rogue", "rogue.key.pem", "/CN=rogue", "-addext subjectAltName=DNS:localhost");
        return made;
    }();
    return *pki;
}

}  // namespace

std::string pkiPath(const std::string &file) { return madePki().path(file); }

pb::Ref<insStack> tlsStack(const StackSpec &spec)
{
    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    // An empty name skips the files altogether: the mode stays fixed and no identity is set.
    if (!spec.identity.empty()) {
        auto ident = pb::adopt(cryX509IdentityCreate());
        auto keyPem = crytest::pemOfFile(pkiPath(spec.identity + ".key.pem"));
        auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(keyPem.get()));
        EXPECT_TRUE(key) << spec.identity;
        cryX509IdentitySetPrivateKey(ident.ptr(), key.get());
        cryX509IdentitySetCertificate(ident.ptr(), crytest::certificateOfFile(pkiPath(spec.identity + ".pem")).get());
        cryX509StackOptionsSetIdentity(x509.ptr(), ident.get());
    }
    cryX509StackOptionsSetTrustMode(x509.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    // Handed over even when empty, so trustCa = false means that nothing is trusted, not that a
    // default applies.
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    if (spec.trustCa)
        cryX509CertificatesAppendCertificate(trusted.ptr(), crytest::certificateOfFile(pkiPath("ca.pem")).get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    if (!spec.trustedDnsSans.empty()) cryX509StackOptionsSetTrustedSans(x509.ptr(), dnsSans(spec.trustedDnsSans).get());
    auto x509Stack = pb::adopt(cryX509StackCreate(x509.get(), nullptr));

    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509Stack(options.ptr(), x509Stack.get());
    // Negative means not given, so 0 is a real value and is passed on, for the flags as for the
    // timeout below.
    if (spec.certificateFlags >= 0) insStackOptionsSetCertificateFlags(options.ptr(), spec.certificateFlags);
    if (spec.flags >= 0) insStackOptionsSetFlags(options.ptr(), spec.flags);
    insStackOptionsSetHandshakeTimeout(options.ptr(),
                                       spec.handshakeTimeout >= 0 ? spec.handshakeTimeout : kHandshakeTimeoutMs);
    // The edit runs after the other settings and can override each of them, but it must come
    // before the create call that reads the options.
    if (spec.edit) spec.edit(options.ptr());
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

bool waitUntil(insTlsChannel *chan, const std::function<bool()> &done, int ms, Wake wake)
{
    // Naming one direction switches off the other; a wake value that is neither kSend nor kReceive
    // listens for both.
    const bool receive = wake != Wake::kSend, send = wake != Wake::kReceive;
    // The callback registers when add is true and takes the registrations back when it is false.
    // The condition in done decides whether the wait is over; a wake-up only causes it to be
    // looked at.
    return pbtest::waitUntilWoken(
        [chan, receive, send](pbAlertable *alertable, pbSignalable *signalable, bool add) {
            if (add) {
                if (receive) insTlsChannelReceiveAddAlertable(chan, alertable);
                if (send) insTlsChannelSendAddAlertable(chan, alertable);
                // Once asserted, the active signal would wake the wait at once, every time.
                if (!insTlsChannelActive(chan)) insTlsChannelActiveAddSignalable(chan, signalable);
                // Registered whatever the direction, so a wait for data also wakes when the
                // channel ends and no data will come.
                insTlsChannelEndAddSignalable(chan, signalable);
            } else {
                // Removal covers all four, including those the add step skipped. The channel may
                // have become active in between, so asking again here would not tell what was
                // added.
                insTlsChannelReceiveDelAlertable(chan, alertable);
                insTlsChannelSendDelAlertable(chan, alertable);
                insTlsChannelActiveDelSignalable(chan, signalable);
                insTlsChannelEndDelSignalable(chan, signalable);
            }
        },
        done, ms);
}

bool waitActive(insTlsChannel *chan)
{
    // Waiting for the end as well lets a failed handshake return at once instead of using up the
    // whole time. On a timeout the channel is not active, so the result is false; a channel that
    // became active and then failed is false too.
    waitUntil(chan, [&] { return insTlsChannelActive(chan) || insTlsChannelEnd(chan); });
    return insTlsChannelActive(chan) && !insTlsChannelError(chan);
}

bool eventually(const std::function<bool()> &done) { return static_cast<bool>(pbtest::waitFor(done, "the condition")); }

pb::Ref<cryX509Sans> dnsSans(const std::vector<std::string> &names)
{
    auto sans = pb::adopt(cryX509SansCreate());
    for (const std::string &name : names)
        cryX509SansSet(sans.ptr(), pb::adopt(cryX509SanCreateDnsName(crytest::str(name).get())).get());
    return sans;
}

std::vector<std::string> sClient(int version, PB_INT port, const std::string &cert,
                                 const std::vector<std::string> &more)
{
    std::string host = version == 6 ? "[::1]" : "127.0.0.1";
    // By default s_client carries on after a failed verification. The last option makes it break
    // off, so a test can see that the server's certificate was refused.
    std::vector<std::string> argv = {"openssl",
                                     "s_client",
                                     "-connect",
                                     host + ":" + std::to_string(port),
                                     "-CAfile",
                                     pkiPath("ca.pem"),
                                     "-verify_return_error"};
    if (!cert.empty()) argv.insert(argv.end(), {"-cert", pkiPath(cert + ".pem"), "-key", pkiPath(cert + ".key.pem")});
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

std::vector<std::string> sServer(int version, const std::string &cert, const std::vector<std::string> &more)
{
    std::string host = version == 6 ? "[::1]" : "127.0.0.1";
    // Port 0 lets the system choose, so parallel runs do not collide, and the caller has to learn
    // the port from the child's output. With -naccept 1 the child exits by itself after one
    // connection.
    std::vector<std::string> argv = {"openssl",  "s_server",
                                     "-accept",  host + ":0",
                                     "-naccept", "1",
                                     "-cert",    pkiPath(cert + ".pem"),
                                     "-key",     pkiPath(cert + ".key.pem")};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

Accepted accept(insStack *stack, int version, const std::function<std::vector<std::string>(PB_INT)> &argv,
                insPolicy *policy)
{
    Accepted accepted;
    auto in = loopbackInStack(version);
    auto listener = pb::adopt(inTcpChannelListenerTryCreate(in.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    // On this path both peer and channel stay null, so callers must check the channel before using
    // it.
    if (!listener) {
        ADD_FAILURE() << "listener";
        return accepted;
    }
    auto local = pb::adopt(inTcpChannelListenerLocalAddress(listener.get()));
    // The child starts only after the listener exists: its command line needs the port, and an
    // earlier connection attempt would be refused.
    accepted.peer = std::make_unique<Child>(argv(inTcpAddressPort(local.get())));
    auto woken = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
    // Registered before the first poll, so a connection that arrives between a poll and the wait
    // still raises the signal.
    inTcpChannelListenerListenAddAlertable(listener.get(), alertable.get());
    pb::Ref<inTcpChannelProposal> proposal;
    // The listener is polled before the clock is read, so there is at least one attempt, and a
    // proposal ends the loop without another wait. Each wait lasts at most 50 ms, which keeps the
    // time limit effective even if no signal comes.
    for (const PB_INT end = pb___Timestamp() + pbtest::waitBoundMs;
         !(proposal = pb::adopt(inTcpChannelListenerListen(listener.get()))) && pb___Timestamp() < end;)
        pbSignalWaitTimed(woken.get(), 50);
    // Done before the failure check, so neither way out leaves the listener holding an alertable
    // tied to this function's signal.
    inTcpChannelListenerListenDelAlertable(listener.get(), alertable.get());
    if (!proposal) {
        ADD_FAILURE() << "no connection: " << accepted.peer->output();
        return accepted;
    }
    // The references to the listener and the IP stack end with this function; the caller receives
    // just the child and the channel. If accepting fails, the child is still returned and the
    // channel stays null.
    auto tcp = pb::adopt(inTcpChannelProposalAccept(proposal.get()));
    EXPECT_TRUE(tcp);
    if (tcp)
        accepted.chan =
            pb::adopt(insTlsChannelTryCreateWithTcpChannel(stack, INS_MODE_SERVER, policy, tcp.get(), nullptr));
    return accepted;
}

std::vector<std::string> propertyValues(const std::vector<std::string> &lines, const std::string &name)
{
    std::vector<std::string> values;
    // The space in front keeps a name from matching the tail of a longer one. For trNotable, the
    // line "setProperty 7 trNotable=true" yields "true"; the value runs to the end of the line and
    // may contain spaces.
    const std::string key = " " + name + "=";
    for (const std::string &line : lines) {
        // Other lines are passed over even if they contain the same text, such as a message that
        // quotes a property.
        if (line.rfind("setProperty ", 0) != 0) continue;
        size_t at = line.find(key);
        if (at != std::string::npos) values.push_back(line.substr(at + key.size()));
    }
    return values;
}

namespace {

pb::Ref<pbDecoder> decoderOfValue(const std::string &value, PB_INT type)
{
    // An encoded value is "enc:" followed by hex digits, with the type as its first byte. That
    // byte is consumed here, so the decoder returned stands at the value itself. Plain text or
    // another type gives null.
    if (value.rfind("enc:", 0) != 0) return {};
    auto bytes = crytest::fromHex(value.substr(4));
    auto dec = pb::adopt(pbDecoderCreate(bytes.get()));
    PB_INT found;
    if (!pbDecoderTryReadByte(dec.get(), &found) || found != type) return {};
    return dec;
}

}  // namespace

std::string bufferOfValue(const std::string &value)
{
    auto dec = decoderOfValue(value, TR_PROPERTY_VALUE_TYPE_BUFFER);
    pb::Ref<pbBuffer> buf;
    // The decoder is tested first, so nothing is decoded through a null one. A failure and an
    // empty buffer both give an empty string, so a test that must tell them apart cannot do so by
    // this result.
    if (!dec || !pbDecoderTryDecodeBuffer(dec.get(), buf.ptr()) || !buf) return "";
    return crytest::raw(buf.get());
}

pb::Ref<pbStore> storeOfValue(const std::string &value)
{
    auto dec = decoderOfValue(value, TR_PROPERTY_VALUE_TYPE_STORE);
    pb::Ref<pbStore> store;
    // Here a failure is visible to the caller, as a null store.
    if (!dec || !pbDecoderTryDecodeStore(dec.get(), store.ptr())) return {};
    return store;
}

}  // namespace instest

/* The DTLS session tests' PKI, stacks and wire. */
#include "ins_dtls_session_test_support.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_san.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "ins/dtls/ins_dtls_channel_private.h"
#include "ins/dtls/ins_dtls_io_private.h"

// Builds the certificates, stacks and in-memory wire that DTLS tests run on, and checks timer
// lines in their traces. stack() takes its key, certificate and trust from the files pki() makes
// on first use. A Wire then moves datagrams between two ios on its own thread from construction
// until destruction, so its filter runs concurrently with the test. The timer helpers work on
// trace text alone: dtlsTimerEvents() parses and merges the lines, and the counting and checking
// functions build on its result.
extern char **environ;

namespace instest::dtls {

const Pki &pki()
{
    // The lambda runs on the first call only, and the language makes concurrent first callers wait
    // for it. Just the strings in out survive it, so later reads rely on the files staying on disk
    // after p is destroyed.
    static const Pki made = [] {
        crytest::Pki p("ins-dtls-pki");
        Pki out;
        // The last character goes because Pki::key() and Pki::cert() put their own slash between
        // directory and name.
        out.dir = p.path("");
        out.dir.pop_back();
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        const std::string caKey = p.key("ca-key", ec);
        out.caCert = p.selfSigned("ca", caKey, "/CN=Test DTLS CA",
                                  "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign");
        // One issuer must not give two certificates the same serial: server gets 1, client 2 and
        // other 3.
        int serial = 1;
        for (const std::string name : {"server", "client", "other"}) {
            // The section name in this file has to equal the last argument of signedBy() below.
            // The SAN, such as server.example, is the name a peer's acceptable SANs are compared
            // with.
            const std::string ext = p.write(name + ".ext", "[leaf]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:" +
                                                               name + ".example\n");
            p.signedBy(name, p.key(name + "-key", ec), "/CN=" + name + ".example", out.caCert, caKey,
                       std::to_string(serial++), ext, "leaf");
        }
        return out;
    }();
    return made;
}

pb::Ref<cryX509Certificate> certificate(const std::string &name) { return crytest::certificateOfFile(pki().cert(name)); }

pb::Ref<cryX509Identity> identity(const std::string &name, const std::string &keyName)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    if (name.empty()) return ident;
    // identity("server", "other") pairs server.pem with other-key.pem. The expectation below
    // checks only that a key was loaded, not that it fits the certificate, so a deliberate
    // mismatch gets through here.
    auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(pki().key(keyName.empty() ? name : keyName)).get()));
    EXPECT_TRUE(key);
    cryX509IdentitySetPrivateKey(ident.ptr(), key.get());
    cryX509IdentitySetCertificate(ident.ptr(), certificate(name).get());
    return ident;
}

pb::Ref<cryX509Sans> dnsSans(const std::vector<std::string> &names)
{
    auto sans = pb::adopt(cryX509SansCreate());
    for (const std::string &name : names)
        cryX509SansSet(sans.ptr(), pb::adopt(cryX509SanCreateDnsName(crytest::str(name).get())).get());
    return sans;
}

pb::Ref<insStack> stack(const StackSetup &setup)
{
    // Options are filled from the inside out: the X.509 options before the X.509 stack, and that
    // stack before the TLS options that carry it. A setting has to be made before the create call
    // that takes its options.
    auto x509Options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509Options.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509Options.ptr(), identity(setup.identity, setup.identityKey).get());
    cryX509StackOptionsSetTrustMode(x509Options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    // The list is handed over even when trustCa is false, so the stack then gets an explicitly
    // empty trust list instead of whatever the options hold by default. Trusted SANs differ: an
    // empty list leaves that option untouched.
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    if (setup.trustCa)
        cryX509CertificatesAppendCertificate(trusted.ptr(), crytest::certificateOfFile(pki().caCert).get());
    cryX509StackOptionsSetTrustedCertificates(x509Options.ptr(), trusted.get());
    if (!setup.trustedSans.empty())
        cryX509StackOptionsSetTrustedSans(x509Options.ptr(), dnsSans(setup.trustedSans).get());
    auto x509Stack = pb::adopt(cryX509StackCreate(x509Options.get(), nullptr));

    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509Stack(options.ptr(), x509Stack.get());
    insStackOptionsSetCertificateFlags(options.ptr(), setup.certificateFlags);
    insStackOptionsSetFlags(options.ptr(), setup.flags);
    // Zero and negative intervals leave the option's own default in place. The handshake timeout
    // below is set in either case, with the tests' common value standing in for zero or less.
    if (setup.renegotiateInterval > 0) insStackOptionsSetDtlsRenegotiateInterval(options.ptr(), setup.renegotiateInterval);
    insStackOptionsSetHandshakeTimeout(options.ptr(),
                                       setup.handshakeTimeout > 0 ? setup.handshakeTimeout : instest::kHandshakeTimeoutMs);
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

pb::Ref<inStack> loopbackStack(const std::string &address)
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetAddress(options.ptr(), pb::adopt(inAddressTryCreateFromString(crytest::str(address).get())).get());
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

long liveDtlsObjects()
{
    // The counts are per sort, not per test, so an object that an earlier test left open is
    // counted too.
    long live = 0;
    for (pbSort *sort : {insDtlsSessionSort(), ins___DtlsSessionImpSort(), insDtlsChannelSort(), ins___DtlsChannelImpSort(),
                         insDtlsIoSort()})
        live += pbSortObjects(sort);
    return live;
}

bool dtlsObjectsGone(int ms) { return within([] { return liveDtlsObjects() == 0; }, ms); }

bool within(const std::function<bool()> &done, int ms)
{
    // The cast reduces the result of the wait to yes or no, which leaves it to the caller whether
    // running out of time is a failure.
    return static_cast<bool>(pbtest::waitFor(done, "the condition", ms));
}

std::vector<DtlsTimerEvent> dtlsTimerEvents(const std::vector<std::string> &lines)
{
    const std::string start = "Starting DTLS timer: ", expired = "DTLS timer expired.";
    std::vector<DtlsTimerEvent> events;
    for (const std::string &line : lines) {
        // The text may stand anywhere in the line. Parsing stops at the first character that is
        // not a digit, so "Starting DTLS timer: 1000" gives {'S', 1000} whatever follows the
        // number.
        if (const size_t at = line.find(start); at != std::string::npos)
            events.push_back({'S', std::strtoll(line.c_str() + at + start.size(), nullptr, 10)});
        else if (line.find(expired) != std::string::npos)
            events.push_back({'E', -1});
    }
    // The channel leaves its timer alone when OpenSSL's expiry moves by 50 ms or less, so it may
    // fire that much before OpenSSL's expiry and then start again with what is left: one timer.
    std::vector<DtlsTimerEvent> merged;
    // An expiry followed by a start of at most 100 ms is dropped together with that start. S1000 E
    // S40 E S2000 becomes S1000 E S2000: the first E and S40 go, and the second E stands for the
    // end of the whole timer. An expiry at the very end has no successor and is kept.
    for (size_t i = 0; i < events.size(); i++) {
        if (events[i].kind == 'E' && i + 1 < events.size() && events[i + 1].kind == 'S' && events[i + 1].left <= 100) {
            i++;
            continue;
        }
        merged.push_back(events[i]);
    }
    return merged;
}

size_t dtlsTimerStarts(const std::vector<std::string> &lines)
{
    const auto events = dtlsTimerEvents(lines);
    // Counting after the merge means that a short continuation is no start of its own: S1000 E S40
    // E S2000 counts as two.
    return (size_t)std::count_if(events.begin(), events.end(), [](const DtlsTimerEvent &e) { return e.kind == 'S'; });
}

void expectDtlsTimerStarts(const std::vector<std::string> &lines, std::chrono::steady_clock::time_point since,
                           size_t starts)
{
    // Taken before any parsing, so the time this function spends does not count as time the timers
    // waited. The lines were recorded earlier still, which makes this an upper bound for the last
    // start.
    const auto seen = std::chrono::steady_clock::now();
    std::string order, shown;
    std::vector<long long> left;
    for (const DtlsTimerEvent &event : dtlsTimerEvents(lines)) {
        // order collects the kinds as a string such as "SES", while left holds starts only, so
        // left[i] belongs to start i and not to event i.
        order += event.kind;
        if (event.kind == 'S') left.push_back(event.left);
    }
    for (const std::string &line : lines)
        if (line.find("DTLS timer") != std::string::npos) shown += line + "\n";
    // This must be fatal because the loop below indexes left up to starts. It leaves only this
    // function; the calling test runs on.
    ASSERT_GE(left.size(), starts) << order << "\n" << shown;
    // Starts sit at even positions and expiries at odd ones: "SES" passes, "SS" fails at index 1.
    // More starts than asked for are accepted.
    for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(order[i], i % 2 ? 'E' : 'S') << order << "\n" << shown;
    long long timeout = 1000, before = 0;
    // For three starts the limits are 1000, 2000 and 4000 ms. Half the current limit is the
    // previous timeout, so before grows by 1000 and then 2000 to 3000. With 50 ms allowed for each
    // of the two expiries, at least 2900 ms must have passed since the given time.
    for (size_t i = 0; i < starts; i++, timeout *= 2) {
        EXPECT_LE(left[i], timeout) << i;
        if (i > 0) before += timeout / 2;  // the timeout before this start
    }
    // A timer that did not wait its timeout, or did not double, lets the last start come a whole
    // timeout sooner. OpenSSL takes a timer with less than 15 ms left for expired, on its own clock
    // (the wall clock): each expiry may come that soon and a little more (20 ms seen on a loaded
    // machine), so 50 ms are allowed per expiry, far below the second a missing wait would take.
    const long long early = 50 * (long long)(starts - 1);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(seen - since).count(), before - early)
        << shown;
}

Wire::Wire(insDtlsIo *a, inUdpAddress *addressA, insDtlsIo *b, inUdpAddress *addressB, Filter filter)
    : filter_(std::move(filter))
{
    // The wire takes references of its own to the ios and addresses. The thread starts last
    // because run() reads them at once.
    io_[0] = pb::retain(a);
    io_[1] = pb::retain(b);
    address_[0] = pb::retain(addressA);
    address_[1] = pb::retain(addressB);
    thread_ = std::thread([this] { run(); });
}

Wire::~Wire()
{
    // run() looks at the flag only between passes, so a pass under way still delivers what it
    // finds. After the join the filter is not called again; whatever it captured has to live until
    // then.
    stop_ = true;
    thread_.join();
}

void Wire::run()
{
    while (!stop_) {
        bool moved = false;
        for (int direction = 0; direction < 2; direction++) {
            // Each io is drained before the other gets its turn. Direction 0 goes first, so an
            // answer that is ready by then can travel back in the same pass.
            while (auto packet = pb::adopt(insDtlsIoSendRead(io_[direction].get()))) {
                moved = true;
                // A dropped datagram counts as movement, which keeps the thread from sleeping, but
                // it is not counted as carried.
                if (filter_ && !filter_(direction, packet.get())) continue;
                auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
                pb::Ref<inUdpAddress> source = address_[direction];
                // With no fixed address, a datagram a sends to port 7000 reaches b as coming from
                // 8000. When b answers to 8000, a sees it come from 7000, the port its channel
                // talks to.
                if (!source) {
                    source = pb::adopt(inUdpPacketRemoteAddress(packet.get()));
                    inUdpAddressSetPort(source.ptr(), inUdpAddressPort(source.get()) + (direction == 0 ? 1000 : -1000));
                }
                // A packet of its own is needed because the remote address changes meaning: the
                // destination on the sending side, the source on the receiving side.
                auto arrived = pb::adopt(inUdpPacketCreateWithPayload(source.get(), payload.get()));
                insDtlsIoReceiveWrite(io_[1 - direction].get(), arrived.get());
                // Counted after the write, so whoever sees the new count knows the datagram has
                // already been handed to the receiving io.
                carried_[direction]++;
            }
        }
        // The thread sleeps only after a pass that found both ios empty, which avoids spinning
        // without slowing a burst.
        if (!moved) usleep(200);
    }
}

int freeUdpPort()
{
    // The address is zeroed, so bind() asks for port 0 and the kernel picks a free one, which
    // getsockname() then reads back. The socket is closed before the return and the port is not
    // reserved, so a caller should bind it soon.
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    EXPECT_EQ(bind(fd, (sockaddr *)&address, sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, (sockaddr *)&address, &length);
    close(fd);
    return ntohs(address.sin6_port);
}

}  // namespace instest::dtls

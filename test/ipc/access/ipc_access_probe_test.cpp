/* The access probe: the accesses it refuses before touching the network; and in the test's own
   namespaces (stub DNS on loopback), against the IPC server: TLS by address, by host and by the
   address of the other version with a host, plain TCP, the refused credentials, the order of
   trial over a fake kernel's addresses, a silent address, and "ipcAccessProbe" called by the
   Python client with the legacy store (nine at once, the key kept out of every trace). */
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../in/imp/in_dns_stub_fixture.h"
#include "../client/ipc_client_test_peer.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "in/base/in_address.h"
#include "in/nw/in_nw_kernel_internal.h"
#include "in/nw/in_nw_util_internal.h"
#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_probe.h"
#include "ipc/access/ipc_access_probe_private.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_request_private.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_line_source.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ipc_access_probe_test {
namespace {

using crytest::str;
using ipcclienttest::credentials;

/* What an access holds; empty texts leave the field out. */
struct Spec {
    PB_INT transport = IPC_TRANSPORT_TLS;
    std::string host, address;
    PB_INT port = 0;
    std::string serverCert = "server", clientCert = "client", clientKey = "client";
};

/* The credentials by their names in Spec. */
std::string certPath(const std::string &name)
{
    const ipcclienttest::Credentials &c = credentials();
    return name == "server" ? c.serverCert : name == "other" ? c.otherCert : name == "client" ? c.clientCert
                                                                             : c.expiredCert;
}

std::string keyPath(const std::string &name)
{
    const ipcclienttest::Credentials &c = credentials();
    return name == "client" ? c.clientKey : name == "other" ? c.otherKey : c.expiredKey;
}

pb::Ref<inAddress> addressOf(const std::string &text)
{
    return pb::adopt(inAddressTryCreateFromString(str(text).get()));
}

pb::Ref<ipcAccess> accessOf(const Spec &s)
{
    auto acc = pb::adopt(ipcAccessCreate());
    if (s.transport >= 0) ipcAccessSetTransport(acc.ptr(), s.transport);
    if (!s.host.empty()) ipcAccessSetHost(acc.ptr(), str(s.host).get());
    if (!s.address.empty()) ipcAccessSetAddress(acc.ptr(), addressOf(s.address).get());
    if (s.port) ipcAccessSetPort(acc.ptr(), s.port);
    if (!s.serverCert.empty())
        ipcAccessSetServerCertificate(acc.ptr(), crytest::certificateOfFile(certPath(s.serverCert)).get());
    if (!s.clientCert.empty())
        ipcAccessSetClientCertificate(acc.ptr(), crytest::certificateOfFile(certPath(s.clientCert)).get());
    if (!s.clientKey.empty())
        ipcAccessSetClientPrivateKey(
            acc.ptr(),
            pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(keyPath(s.clientKey)).get())).get());
    return acc;
}

/* A probe run to its end. */
struct Probed {
    bool error = true;
    pb::Ref<ipcClientSession> session;
};

/* A backend that records from here on: a new one is first told of every stream that exists. */
struct Recording : trtest::RecordingBackend {
    Recording() { clear(); }
};

Probed probe(ipcAccess *acc)
{
    auto prb = pb::adopt(ipcAccessProbeCreate(acc, nullptr));
    Probed p;
    EXPECT_TRUE(pbtest::waitFor([&] { return ipcAccessProbeEnd(prb.get()); }, "the probe's end"));
    p.error = ipcAccessProbeError(prb.get());
    p.session = pb::adopt(ipcAccessProbeClientSession(prb.get()));
    EXPECT_EQ(ipcAccessProbeHasClientSession(prb.get()), p.session ? PB_TRUE : PB_FALSE);
    return p;
}

int streamsTitled(const std::vector<std::string> &lines, const std::string &title)
{
    int n = 0;
    for (const std::string &line : lines)
        n += line.rfind("streamStart ", 0) == 0 && line.size() > title.size() &&
             line.compare(line.size() - title.size() - 1, std::string::npos, " " + title) == 0;
    return n;
}

bool traced(const std::vector<std::string> &lines, const std::string &text)
{
    return !trtest::matching(lines, text).empty();
}

/* Accesses that fail before any stack or session is made: the failure's text, no such stream. */
TEST(AccessProbeTest, RefusedBeforeTheNetwork)
{
    Spec neither;
    Spec noTransport;
    noTransport.transport = -1;
    noTransport.address = "127.0.0.1";
    Spec noCert, noKey, noServer;
    noCert.address = noKey.address = noServer.address = "127.0.0.1";
    noCert.clientCert = "";
    noKey.clientKey = "";
    noServer.serverCert = "";
    const struct Case {
        const char *what;
        Spec spec;
        const char *text;
    } cases[] = {
        {"neither host nor address", neither, "Access has neither host nor address."},
        {"no transport", noTransport, "ipcAccessHasTransport(): false"},
        {"no client certificate", noCert, "ipcAccessHasClientCertificate(): false"},
        {"no client key", noKey, "ipcAccessHasPrivateKey(): false"},
        {"no server certificate", noServer, "ipcAccessHasServerCertificate(): false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recording backend;
        Probed p = probe(accessOf(c.spec).get());
        EXPECT_TRUE(p.error);
        EXPECT_FALSE(p.session);
        const auto lines = backend.lines();
        EXPECT_TRUE(traced(lines, std::string("[ipc___AccessProbeImpStateNull()] ") + c.text));
        EXPECT_TRUE(traced(lines, "[ipc___AccessProbeImpStateError()]"));
        for (const char *title : {"IN_STACK", "INS_STACK", "CRY_X509_STACK", "IPC_CLIENT", "IPC_CLIENT_SESSION"})
            EXPECT_EQ(streamsTitled(lines, title), 0) << title;
    }
}

PB_INT freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr *)&a, sizeof a);
    getsockname(fd, (sockaddr *)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

/* An IPC server on 127.0.0.1: over TLS with the server's identity and trusting only the named
   client certificate, or over plain TCP. */
struct Server {
    PB_INT port = 0;
    pb::Ref<ipcServer> server;
};

Server serve(PB_INT transport, const std::string &trustedClient = "client")
{
    const ipcclienttest::Credentials &c = credentials();
    Server s;
    s.port = freePort();
    auto inOptions = pb::adopt(inOptionsCreate());
    inOptionsSetAddress(inOptions.ptr(), addressOf("127.0.0.1").get());
    auto options = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(options.ptr(), transport);
    ipcServerOptionsSetPort(options.ptr(), s.port);
    ipcServerOptionsSetInStack(options.ptr(), pb::adopt(inStackCreate(inOptions.get(), nullptr)).get());
    if (transport == IPC_TRANSPORT_TLS) {
        auto x509 = pb::adopt(
            cryX509StackCreate(ipcclienttest::pinnedX509(c.serverCert, c.serverKey, certPath(trustedClient)).get(),
                               nullptr));
        auto tls = pb::adopt(insStackOptionsCreate());
        // Whole handshakes outlast the default 10 s on a loaded machine.
        insStackOptionsSetHandshakeTimeout(tls.ptr(), pbtest::waitBoundMs / 2);
        insStackOptionsSetCryX509Stack(tls.ptr(), x509.get());
        insStackOptionsSetCertificateFlags(tls.ptr(), 16);
        ipcServerOptionsSetInsStack(options.ptr(), pb::adopt(insStackCreate(tls.get(), nullptr)).get());
    }
    s.server = pb::adopt(ipcServerCreate(options.get(), nullptr));
    EXPECT_TRUE(pbtest::waitFor([&] { return ipcServerUp(s.server.get()); }, "the server up"));
    return s;
}

void echo(pbObj *, ipcServerRequest *req)
{
    ipcServerRequestRespond(req, PB_TRUE, pb::adopt(ipcServerRequestPayload(req)).get());
}

/* A request of the session answered without error. */
bool answered(ipcClientSession *session)
{
    auto function = pb::adopt(ipcFunctionCreateCstr("ipc___TestAccessProbeEcho", -1, echo, nullptr));
    auto req = pb::adopt(ipcClientRequestCreateCstr(session, "ipc___TestAccessProbeEcho", -1, nullptr, nullptr));
    ipc___ClientRequestEndWait(req.get(), nullptr);
    return !ipcClientRequestError(req.get());
}

std::vector<std::string> addressTexts(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out.push_back(pbtest::textOf(pbObjToString(pb::adopt(pbVectorObjAt(vec.get(), i)).get())));
    return out;
}

/* The local addresses the probe gathers, once the interface monitor took in the given ones (its
   timer is moved on until it has); exactly those, or those among others. */
bool gathered(std::vector<std::string> want, bool exactly = true)
{
    std::sort(want.begin(), want.end());
    return pbtest::waitFor(
        [&] {
            auto have = addressTexts(in___NwUtilGatherLayer3UnicastAddressesVector());
            std::sort(have.begin(), have.end());
            if (exactly ? have == want : std::includes(have.begin(), have.end(), want.begin(), want.end()))
                return true;
            pb___TimestampDbgAdvance(5000);
            usleep(20000);
            return false;
        },
        "the local addresses");
}

class AccessProbeNetnsTest : public indnsstub::StubDnsNetnsTest {
protected:
    void TearDown() override { ipc___AccessProbeSetAttemptTimeLimit(0); }
};

/* Accesses that reach the server: a request goes through the session the probe found. */
TEST_F(AccessProbeNetnsTest, ReachesTheServer)
{
    Server tls = serve(IPC_TRANSPORT_TLS);
    Server tcp = serve(IPC_TRANSPORT_TCP);
    Spec byAddress, byHost, otherVersion, plain;
    byAddress.address = "127.0.0.1";
    byHost.host = "ipc.test";
    otherVersion.address = "::1";
    otherVersion.host = "ipc.test";
    byAddress.port = byHost.port = otherVersion.port = tls.port;
    plain.transport = IPC_TRANSPORT_TCP;
    plain.address = "127.0.0.1";
    plain.port = tcp.port;
    plain.serverCert = plain.clientCert = plain.clientKey = "";
    const struct Case {
        const char *what;
        Spec spec;
        int tlsStacks;
    } cases[] = {
        {"TLS by address", byAddress, 1},
        {"TLS by host", byHost, 1},
        {"TLS, the address of the other version and a host", otherVersion, 1},
        {"TCP without certificates", plain, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recording backend;
        const int asked = questions("A", "ipc.test");
        Probed p = probe(accessOf(c.spec).get());
        EXPECT_FALSE(p.error);
        ASSERT_TRUE(p.session);
        EXPECT_TRUE(answered(p.session.get()));
        const auto lines = backend.lines();
        EXPECT_TRUE(traced(lines, "[ipc___AccessProbeImpStateEnd()]"));
        EXPECT_EQ(streamsTitled(lines, "INS_STACK"), c.tlsStacks);
        if (!c.spec.host.empty()) EXPECT_GT(questions("A", "ipc.test"), asked);
    }
}

/* Credentials the server or the probe refuses: the probe fails without a session, also where
   TLS 1.3 lets the client's handshake end before the server refuses its certificate. */
TEST_F(AccessProbeNetnsTest, RefusedCredentials)
{
    Server tls = serve(IPC_TRANSPORT_TLS);
    Server trustsExpired = serve(IPC_TRANSPORT_TLS, "expired");
    Spec noCert, noKey, otherServer, expired, untrusted;
    for (Spec *s : {&noCert, &noKey, &otherServer, &expired, &untrusted}) {
        s->address = "127.0.0.1";
        s->port = tls.port;
    }
    noCert.clientCert = "";
    noKey.clientKey = "";
    otherServer.serverCert = "other";
    expired.clientCert = expired.clientKey = "expired";
    expired.port = trustsExpired.port;
    untrusted.clientCert = untrusted.clientKey = "other";
    const struct Case {
        const char *what;
        Spec spec;
        const char *text;
    } cases[] = {
        {"no client certificate", noCert, "[ipc___AccessProbeImpStateNull()] ipcAccessHasClientCertificate(): false"},
        {"no client key", noKey, "[ipc___AccessProbeImpStateNull()] ipcAccessHasPrivateKey(): false"},
        {"another server certificate", otherServer,
         "[ipc___AccessProbeImpStateInStack()] Local unicast addresses exhausted."},
        {"an expired client certificate", expired,
         "[ipc___AccessProbeImpStateInStack()] Local unicast addresses exhausted."},
        {"a client certificate the server does not trust", untrusted,
         "[ipc___AccessProbeImpStateInStack()] Local unicast addresses exhausted."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recording backend;
        Probed p = probe(accessOf(c.spec).get());
        EXPECT_TRUE(p.error);
        EXPECT_FALSE(p.session);
        EXPECT_TRUE(traced(backend.lines(), c.text));
    }
}

/* A kernel whose interfaces hold the given addresses; every other call fails or is the system's
   socket, so no attempt gets far. */
struct FakeAddress {
    const char *interface, *address, *netmask;
};
const FakeAddress kFakeAddresses[] = {
    {"eth0", "192.0.2.5", "255.255.255.0"},
    {"eth0", "198.51.100.3", "255.255.255.0"},
    {"eth1", "203.0.113.7", "255.255.255.0"},
    {"lo", "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
};

struct FakeEntry {
    struct ifaddrs ifa;
    struct sockaddr_storage address, netmask;
};

void fillSockaddr(const char *text, struct sockaddr_storage *ss)
{
    auto *v4 = (struct sockaddr_in *)ss;
    auto *v6 = (struct sockaddr_in6 *)ss;
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1)
        v4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1)
        v6->sin6_family = AF_INET6;
}

int fakeGetifaddrs(struct ifaddrs **ifap)
{
    struct ifaddrs *head = nullptr, **tail = &head;
    for (const FakeAddress &a : kFakeAddresses) {
        auto *e = (FakeEntry *)calloc(1, sizeof(FakeEntry));
        e->ifa.ifa_name = const_cast<char *>(a.interface);
        e->ifa.ifa_flags = IFF_UP | IFF_RUNNING;
        fillSockaddr(a.address, &e->address);
        fillSockaddr(a.netmask, &e->netmask);
        e->ifa.ifa_addr = (struct sockaddr *)&e->address;
        e->ifa.ifa_netmask = (struct sockaddr *)&e->netmask;
        *tail = &e->ifa;
        tail = &e->ifa.ifa_next;
    }
    *ifap = head;
    return 0;
}

void fakeFreeifaddrs(struct ifaddrs *ifa)
{
    while (ifa) {
        struct ifaddrs *next = ifa->ifa_next;
        free(ifa);  // the entry starts with it
        ifa = next;
    }
}

int fakeIoctl(int, unsigned long request, void *argument)
{
    auto *ifr = (struct ifreq *)argument;
    const std::string name(ifr->ifr_name, strnlen(ifr->ifr_name, IFNAMSIZ));
    for (const FakeAddress &a : kFakeAddresses) {
        if (name != a.interface) continue;
        switch (request) {
        case SIOCGIFFLAGS: ifr->ifr_flags = (short)(IFF_UP | IFF_RUNNING); return 0;
        case SIOCGIFMTU: ifr->ifr_mtu = 1500; return 0;
        case SIOCGIFHWADDR: ifr->ifr_hwaddr.sa_family = ARPHRD_ETHER; return 0;
        case SIOCGIFINDEX: ifr->ifr_ifindex = name == "lo" ? 1 : name == "eth0" ? 2 : 3; return 0;
        }
        break;
    }
    errno = ENODEV;
    return -1;
}

pbLineSource *noProcNetDev(void) { return nullptr; }

int systemSocket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }

const in___NwKernel kFakeKernel = {.getifaddrs = fakeGetifaddrs,
                                   .freeifaddrs = fakeFreeifaddrs,
                                   .socket = systemSocket,
                                   .ioctl = fakeIoctl,
                                   .close = ::close,
                                   .procNetDevLineSource = noProcNetDev,
                                   .bind = nullptr,
                                   .setsockopt = nullptr,
                                   .sendmsg = nullptr,
                                   .recvmsg = nullptr,
                                   .sendto = nullptr,
                                   .if_nametoindex = nullptr,
                                   .getsockopt = nullptr,
                                   .getpeername = nullptr,
                                   .accept4 = nullptr};

/* With the local addresses 192.0.2.5, 198.51.100.3, 203.0.113.7 and ::1 and the access's 192.0.2.9,
   the probe takes them in that order: most leading bits shared first, the other version last.
   Each gets an attempt to the address and one to the host; ::1 the host's alone. */
TEST_F(AccessProbeNetnsTest, OrderOfTrial)
{
    in___NwKernelSet(&kFakeKernel);
    ASSERT_TRUE(gathered({"192.0.2.5", "198.51.100.3", "203.0.113.7", "::1"}));
    // No attempt gets anywhere; the limit only bounds one that would wait.
    ipc___AccessProbeSetAttemptTimeLimit(2000);
    Spec s;
    s.transport = IPC_TRANSPORT_TCP;
    s.address = "192.0.2.9";
    s.host = "ipc.test";
    s.port = 9;
    Recording backend;
    Probed p = probe(accessOf(s).get());
    const auto lines = backend.lines();
    in___NwKernelSet(nullptr);
    EXPECT_TRUE(p.error);
    std::vector<std::string> order;
    std::vector<int> attempts;
    for (const std::string &line : lines) {
        const size_t at = line.find("[ipc___AccessProbeImpStateInStack()] inAddress: ");
        if (at != std::string::npos) {
            order.push_back(line.substr(line.rfind(' ') + 1));
            attempts.push_back(0);
        } else if (!attempts.empty() && line.rfind("streamStart ", 0) == 0 &&
                   line.size() > 19 && line.compare(line.size() - 19, 19, " IPC_CLIENT_SESSION") == 0) {
            attempts.back()++;
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"192.0.2.5", "198.51.100.3", "203.0.113.7", "::1"}));
    EXPECT_EQ(attempts, (std::vector<int>{2, 2, 2, 1}));
    EXPECT_TRUE(gathered({"127.0.0.1", "::1"}));
}

/* A store's legacy text lines, "address=value". */
std::vector<std::string> legacyLines(pbStore *store)
{
    auto lines = pb::adopt(pbStoreLegacyTextEncodeToStringVector(store));
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(lines.get()); i++)
        out.push_back(pbtest::textOf(pbStringFrom(pbVectorObjAt(lines.get(), i))));
    return out;
}

/* A file of the access's legacy text lines for the Python client; its path. */
std::string legacyFile(const Spec &spec, const std::string &name)
{
    std::string text;
    for (const std::string &line : legacyLines(pb::adopt(ipcAccessStore(accessOf(spec).get())).get()))
        text += line + "\n";
    const std::string path = crytest::tempDir("ipc_access_probe") + "/" + name;
    crytest::writeFile(path, text);
    return path;
}

std::string pythonClient(PB_INT port)
{
    return "python3 " + ipcclienttest::sourcePath("test/ipc/server/ipc_server_client.py") + " 127.0.0.1 " +
           std::to_string(port) + " ";
}

/* The Python client sends accesses in the legacy binary store it encodes itself: a result with
   four members for one that reaches the server, the absent flag for one that fails, errors for
   an empty payload and for two stores. The answer holds the client's key, which reaches no trace
   line or payload. */
TEST_F(AccessProbeNetnsTest, PythonClientProbes)
{
    Server tls = serve(IPC_TRANSPORT_TLS);
    Server tcp = serve(IPC_TRANSPORT_TCP);
    Spec good, failing;
    good.address = failing.address = "127.0.0.1";
    good.port = failing.port = tls.port;
    failing.serverCert = "other";

    Recording backend;
    std::string out;
    ASSERT_TRUE(crytest::run(pythonClient(tcp.port) + "probe:1:" + legacyFile(good, "good") + " answers:1 probe:1:" +
                                 legacyFile(failing, "failing") +
                                 " answers:1 req:1:ipcAccessProbe: req:2:ipcAccessProbe:0000 answers:2",
                             &out));
    EXPECT_EQ(out, "connected\n0 clientOptions cryX509StackOptions inOptions insStackOptions\n0 absent\n"
                   "1 error\n2 error\ndone\n");

    // The key's text as its store form carries it: each long value's first 32 characters.
    std::vector<std::string> keyLines;
    {
        auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(credentials().clientKey).get()));
        auto keyStore = pb::adopt(cryPkeyPrivateStore(key.get()));
        for (const std::string &line : legacyLines(keyStore.get())) {
            const std::string value = line.substr(line.find('=') + 1);
            if (value.size() >= 32) keyLines.push_back(value.substr(0, 32));
        }
    }
    ASSERT_FALSE(keyLines.empty());
    for (const auto &e : backend.events())
        for (const std::string &key : keyLines) {
            EXPECT_EQ(e.line.find(key), std::string::npos) << e.line;
            EXPECT_EQ(e.payload.find(key), std::string::npos) << e.line;
        }
}

/* Nine probes at once on one session: eight are served, the ninth is answered with an error at
   once. Each probe's handshake waits on a listener that never accepts until the attempt's
   limit, the default, so that the eight are still in flight when the ninth comes. */
TEST_F(AccessProbeNetnsTest, NineConcurrentRequests)
{
    Server tcp = serve(IPC_TRANSPORT_TCP);
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(silent, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(silent, 16), 0);
    getsockname(silent, (sockaddr *)&a, &len);
    Spec s;
    s.address = "127.0.0.1";
    s.port = ntohs(a.sin_port);
    Recording backend;
    std::string out;
    ASSERT_TRUE(crytest::run(pythonClient(tcp.port) + "probe:9:" + legacyFile(s, "silent") + " answers:9", &out));
    close(silent);
    int absent = 0, errors = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        absent += line.find(" absent") != std::string::npos;
        errors += line.find(" error") != std::string::npos;
    }
    EXPECT_EQ(absent, 8) << out;
    EXPECT_EQ(errors, 1) << out;
    EXPECT_TRUE(traced(backend.lines(), "8 probes in flight: request left unanswered"));
}

/* An address that swallows SYNs (a neighbour on a veth pair whose frames the peer drops): each
   attempt towards it fails at its limit, and the probe fails. */
TEST_F(AccessProbeNetnsTest, SilentAddressMeetsTheTimeLimit)
{
    ASSERT_TRUE(crytest::run("ip link add zp0 type veth peer name zp1 && ip addr add 198.51.100.1/24 dev zp0 && "
                             "ip link set zp0 up && ip link set zp1 up && "
                             "ip neigh replace 198.51.100.9 lladdr 02:00:00:00:00:09 dev zp0 nud permanent"));
    // The pair's link-local IPv6 addresses come too; without a host they get no attempt.
    ASSERT_TRUE(gathered({"127.0.0.1", "198.51.100.1", "::1"}, false));
    const PB_INT limit = 3000;
    ipc___AccessProbeSetAttemptTimeLimit(limit);
    Spec s;
    s.transport = IPC_TRANSPORT_TCP;
    s.address = "198.51.100.9";
    s.port = 9;
    Recording backend;
    const PB_INT start = pbTimestamp();
    Probed p = probe(accessOf(s).get());
    const PB_INT took = pbTimestamp() - start;
    crytest::run("ip link del zp0");
    EXPECT_TRUE(p.error);
    EXPECT_FALSE(p.session);
    EXPECT_GE(trtest::matching(backend.lines(), "[ipc___AccessProbeImpStateClientSessionAddress()] time limit reached")
                  .size(),
              1u);
    EXPECT_GE(took, limit);
    EXPECT_TRUE(gathered({"127.0.0.1", "::1"}));
}

}  // namespace
}  // namespace ipc_access_probe_test

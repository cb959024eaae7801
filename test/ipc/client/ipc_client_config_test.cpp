/* IPC clients made by the configuration, and sessions against the IPC server of this library:
   the components resolved by name (a missing one fails the session, its arrival wakes the
   client), an object before a name, the defaults of a client without configuration, equal options
   applied again; and ten thousand requests matched over TLS and over TCP. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config.h"
#include "cs/object/cs_object_table.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_private.h"
#include "ipc/client/ipc_client_request_private.h"
#include "ipc/client/ipc_client_session_private.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/transport/ipc_transport.h"
#include "ipc_client_test_peer.h"
#include "../ipc_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_client_config_test {
namespace {

using ipcclienttest::credentials;

pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, str(sort).get());
    if (config) pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

PB_INT freePort()
{
    // A port the kernel hands out, closed again before the server takes it.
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

/* The configuration: an IP stack on loopback (unless left out), the server's stacks and server
   when a port is given, and the client "ipcClientTest" naming its stacks. */
struct ClientSetup {
    PB_INT transport = IPC_TRANSPORT_TLS;
    PB_INT port = 0;
    bool withInStack = true;
};

pb::Ref<pbStore> configOf(const ClientSetup &s)
{
    const ipcclienttest::Credentials &c = credentials();
    auto objects = pb::adopt(pbStoreCreate());
    if (s.withInStack) {
        auto in = pb::adopt(inOptionsCreate());
        inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
        setObject(objects.ptr(), "ipcClientTestIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());
    }
    struct Side {
        const char *x509, *tls;
        std::string cert, key, trusted;
        PB_INT flags;
    } sides[] = {{"ipcClientTestX509S", "ipcClientTestTlsS", c.serverCert, c.serverKey, c.clientCert, 16},
                 {"ipcClientTestX509C", "ipcClientTestTlsC", c.clientCert, c.clientKey, c.serverCert, 0}};
    for (const Side &side : sides) {
        auto x509 = ipcclienttest::pinnedX509(side.cert, side.key, side.trusted);
        setObject(objects.ptr(), side.x509, "CRY_X509_STACK",
                  pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());
        auto tls = pb::adopt(insStackOptionsCreate());
        // Whole handshakes outlast the default 10 s on a loaded machine.
        insStackOptionsSetHandshakeTimeout(tls.ptr(), pbtest::waitBoundMs / 2);
        insStackOptionsSetCryX509StackName(tls.ptr(), str(side.x509).get());
        insStackOptionsSetCertificateFlags(tls.ptr(), side.flags);
        setObject(objects.ptr(), side.tls, "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());
    }
    if (s.port) {
        auto server = pb::adopt(ipcServerOptionsCreate());
        ipcServerOptionsSetTransport(server.ptr(), s.transport);
        ipcServerOptionsSetPort(server.ptr(), s.port);
        ipcServerOptionsSetInStackName(server.ptr(), str("ipcClientTestIp").get());
        ipcServerOptionsSetInsStackName(server.ptr(), str("ipcClientTestTlsS").get());
        setObject(objects.ptr(), "ipcClientTestServer", "IPC_SERVER",
                  pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());
    }
    auto client = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(client.ptr(), s.transport);
    ipcClientOptionsSetPort(client.ptr(), s.port ? s.port : 9);
    ipcClientOptionsSetHost(client.ptr(), str("127.0.0.1").get());
    ipcClientOptionsSetInStackName(client.ptr(), str("ipcClientTestIp").get());
    ipcClientOptionsSetInsStackName(client.ptr(), str("ipcClientTestTlsC").get());
    setObject(objects.ptr(), "ipcClientTest", "IPC_CLIENT", pb::adopt(ipcClientOptionsStore(client.get(), PB_FALSE)).get());
    setObject(objects.ptr(), "ipcClientTestBare", "IPC_CLIENT", nullptr);
    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

pb::Ref<ipcClient> configuredClient(const char *name)
{
    auto object = pb::adopt(csObjectTableLookupObjectByName(str(name).get()));
    return pb::retain(ipcClientFrom(object.get()));
}

void echo(pbObj *, ipcServerRequest *req)
{
    ipcServerRequestRespond(req, PB_TRUE, pb::adopt(ipcServerRequestPayload(req)).get());
}

class ClientConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { echo_ = ipcFunctionCreateCstr("ipc___ClientTestEcho", -1, echo, nullptr); }
    static void TearDownTestSuite() { pb::replace(&echo_, nullptr); }
    void TearDown() override { csConfigSetConfig(pb::adopt(pbStoreCreate()).get()); }

    static inline ipcFunction *echo_ = nullptr;
};

/* Fires once the client reports a change. */
struct UpdateWatch {
    explicit UpdateWatch(ipcClient *client) : client(client)
    {
        ipcClientUpdateAddSignalable(client, signalable.get());
    }
    ~UpdateWatch() { ipcClientUpdateDelSignalable(client, signalable.get()); }
    bool fired() { return pbtest::waitFor([&] { return pbSignalAsserted(signal.get()); }, "the client's update"); }
    ipcClient *client;
    pb::Ref<pbSignal> signal = pb::adopt(pbSignalCreate());
    pb::Ref<pbSignalable> signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
};

TEST_F(ClientConfigTest, ComponentsByNameAndDefaults)
{
    ClientSetup s;
    s.withInStack = false;
    csConfigSetConfig(configOf(s).get());
    auto client = configuredClient("ipcClientTest");
    ASSERT_TRUE(client);
    auto early = pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
    ASSERT_TRUE(pbtest::waitFor([&] { return ipcClientSessionError(early.get()); }, "the failure"));
    EXPECT_EQ(ipc___ClientSessionEndReason(early.get()), IPC___CLIENT_SESSION_END_REASON_NO_IN_STACK);
    {
        UpdateWatch watch(client.get());
        s.withInStack = true;
        csConfigSetConfig(configOf(s).get());
        EXPECT_TRUE(watch.fired());
    }
    // Each change fires the update signal once; the stack may come with a later one.
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            inStack *resolved = nullptr;
            ipc___ClientConfiguration(client.get(), nullptr, &resolved, nullptr, nullptr, nullptr);
            return (bool)pb::adopt(resolved);
        },
        "the named stack"));

    // An object beside a name wins.
    auto fixed = ipcclienttest::loopbackStack();
    auto options = pb::adopt(ipcClientOptions(client.get()));
    ipcClientOptionsSetInStack(options.ptr(), fixed.get());
    ipcClientSetOptions(client.get(), options.get());
    ASSERT_TRUE(pbtest::waitFor(
        [&] {
            inStack *now = nullptr;
            ipc___ClientConfiguration(client.get(), nullptr, &now, nullptr, nullptr, nullptr);
            auto held = pb::adopt(now);
            return held.get() == fixed.get();
        },
        "the fixed stack"));
    // Equal options in another object are applied again.
    {
        UpdateWatch watch(client.get());
        ipcClientSetOptions(client.get(), pb::adopt(ipcClientOptionsCreateFrom(options.get())).get());
        EXPECT_TRUE(watch.fired());
    }

    auto bare = configuredClient("ipcClientTestBare");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(ipcClientOptionsEquals(pb::adopt(ipcClientOptions(bare.get())).get(),
                                       pb::adopt(ipcClientOptionsCreate()).get()));
}

/* Ten thousand requests in flight through one session, each answered with its own payload. */
TEST_F(ClientConfigTest, TenThousandRequestsMatched)
{
    for (PB_INT transport : {IPC_TRANSPORT_TLS, IPC_TRANSPORT_TCP}) {
        SCOPED_TRACE(transport == IPC_TRANSPORT_TLS ? "TLS" : "TCP");
        ClientSetup s;
        s.transport = transport;
        s.port = freePort();
        csConfigSetConfig(configOf(s).get());
        auto client = configuredClient("ipcClientTest");
        ASSERT_TRUE(client);
        // A session takes the client's components once: they are resolved first.
        ASSERT_TRUE(pbtest::waitFor(
            [&] {
                inStack *in = nullptr;
                insStack *tls = nullptr;
                ipc___ClientConfiguration(client.get(), nullptr, &in, &tls, nullptr, nullptr);
                auto heldIn = pb::adopt(in);
                auto heldTls = pb::adopt(tls);
                return in && tls;
            },
            "the client's stacks"));
        // A session connects once: the server listens first.
        ASSERT_TRUE(pbtest::waitFor(
            [] {
                auto object = pb::adopt(csObjectTableLookupObjectByName(str("ipcClientTestServer").get()));
                return object && ipcServerUp(ipcServerFrom(object.get()));
            },
            "the server up"));
        auto session = pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
        std::vector<pb::Ref<ipcClientRequest>> requests;
        for (int i = 0; i < 10000; i++)
            requests.push_back(pb::adopt(ipcClientRequestCreateCstr(session.get(), "ipc___ClientTestEcho", -1,
                                                                    ipctest::buffer(std::to_string(i)).get(), nullptr)));
        int matched = 0;
        for (int i = 0; i < 10000; i++) {
            ipc___ClientRequestEndWait(requests[(size_t)i].get(), nullptr);
            auto payload = pb::adopt(ipcClientRequestResponsePayload(requests[(size_t)i].get()));
            matched += payload && ipctest::text(payload.get()) == std::to_string(i);
        }
        EXPECT_EQ(matched, 10000);
        // No trace backend: one would format and keep every request's lines, a third of the
        // test's time under the sanitizers.
        EXPECT_FALSE(ipcClientSessionError(session.get()));
        csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
    }
}

}  // namespace
}  // namespace ipc_client_config_test

/* A client session to a host name, in the test's own namespaces with the stub DNS server
   (in_dns_stub_fixture.h): the name is resolved through the in stack, sent as SNI and checked
   against the server certificate's DNS name. */
#include <gtest/gtest.h>

#include "../../in/imp/in_dns_stub_fixture.h"
#include "ipc/client/ipc_client_request_private.h"
#include "ipc/client/ipc_client_session.h"
#include "ipc/transport/ipc_transport.h"
#include "ipc_client_test_peer.h"
#include "pb/runtime/pb_ref.h"

namespace ipc_client_netns_test {
namespace {

class ClientNetnsTest : public indnsstub::StubDnsNetnsTest {};

TEST_F(ClientNetnsTest, HostNameResolvedAndSentAsSni)
{
    ipcclienttest::Peer peer;
    const PB_INT port = peer.serve("sni", ipcclienttest::Peer::tls(), "read:1,resp:0");
    ASSERT_GT(port, 0);
    auto client = ipcclienttest::fixedClient(
        IPC_TRANSPORT_TLS, port, ipcclienttest::clientTlsStack(ipcclienttest::credentials().serverCert).get(),
        "ipc.test");
    auto session = pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
    auto req = pb::adopt(ipcClientRequestCreateCstr(session.get(), "ipcVersion", -1, nullptr, nullptr));
    ipc___ClientRequestEndWait(req.get(), nullptr);
    EXPECT_FALSE(ipcClientRequestError(req.get()));
    EXPECT_EQ(peer.value("sni", "sni"), "ipc.test");
    EXPECT_GE(questions("A", "ipc.test"), 1);
    EXPECT_EQ(peer.end("sni"), "done");
}

}  // namespace
}  // namespace ipc_client_netns_test

/* The transport enumeration: names and numbers both ways, and the abort on a value it lacks. */
#include <gtest/gtest.h>

#include "ipc/transport/ipc_transport.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_transport_test {
namespace {

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

TEST(TransportTest, FromStringTakesNamesAndNumbers)
{
    const struct {
        const char *text;
        PB_INT value;
    } cases[] = {
        {"IPC_TRANSPORT_TLS", IPC_TRANSPORT_TLS}, {"IPC_TRANSPORT_TCP", IPC_TRANSPORT_TCP}, {"1", IPC_TRANSPORT_TCP},
        {" IPC_TRANSPORT_TCP ", IPC_TRANSPORT_TCP}, {"0", IPC_TRANSPORT_TLS}, {"ipc_transport_tcp", -1},
        {"2", -1}, {"", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(ipcTransportFromString(str(c.text).get()), c.value) << c.text;
    EXPECT_EQ(pbtest::textOf(ipcTransportToString(IPC_TRANSPORT_TLS)), "IPC_TRANSPORT_TLS");
    EXPECT_EQ(pbtest::textOf(ipcTransportToString(IPC_TRANSPORT_TCP)), "IPC_TRANSPORT_TCP");
}

TEST(TransportDeathTest, ToStringOfAnUnknownValueAborts)
{
    const std::string file = "source/ipc/transport/ipc_transport";
    EXPECT_DEATH(ipcTransportToString(2), pbtest::abortReport(file, "IPC_TRANSPORT_OK( tr )"));
    EXPECT_DEATH(ipcTransportToString(-1), pbtest::abortReport(file, "IPC_TRANSPORT_OK( tr )"));
}

}  // namespace
}  // namespace ipc_transport_test

/* The client command "csipcControlTerminateSetDesired" as the execute tool runs it in a program
   of its own (the probe's personality:ipc, which loads csipc as ipc's extension), over an access
   file naming the test's TLS server: a flag the server registered becomes desired; a wrong count
   of arguments sends nothing, and an identifier the daemon refuses fails the command. */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cs/control/cs_control_terminate.h"
#include "cs/control/cs_control_terminate_internal.h"
#include "in/base/in_address.h"
#include "ipc/access/ipc_access.h"
#include "ipc/support/ipc_probe_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_identifier.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace csipc_execute_test {

namespace {

using crytest::str;

/* The personality's lines in a probe that loads csipc alone beside ipc, not ipc's other
   extensions. */
std::vector<std::string> execute(const std::vector<std::string> &args, const std::string &data)
{
    std::vector<std::string> commands = {"load:csipc", "personality:ipc"};
    commands.insert(commands.end(), args.begin(), args.end());
    std::vector<std::string> lines = ipcprobetest::probe(commands, data, "0x4000");
    EXPECT_FALSE(lines.empty() || lines[0] != "load ok") << (lines.empty() ? "" : lines[0]);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

TEST(CsipcExecuteTest, TerminateSetDesiredThroughTheTool)
{
    ipctest::TlsServer server;
    ASSERT_TRUE(server.up());
    const ipctest::TlsCredentials &c = ipctest::tlsCredentials();
    const std::string data = pbtest::makeTempDir("csipc_execute");
    auto acc = pb::adopt(ipcAccessCreate());
    ipcAccessSetTransport(acc.ptr(), IPC_TRANSPORT_TLS);
    ipcAccessSetAddress(acc.ptr(), pb::adopt(inAddressTryCreateFromString(str("127.0.0.1").get())).get());
    ipcAccessSetPort(acc.ptr(), server.port());
    ipcAccessSetServerCertificate(acc.ptr(), crytest::certificateOfFile(c.serverCert).get());
    ipcAccessSetClientCertificate(acc.ptr(), crytest::certificateOfFile(c.clientCert).get());
    ipcAccessSetClientPrivateKey(acc.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.clientKey).get())).get());
    const std::string accessFile = data + "/csipc.qjaccess";
    ASSERT_TRUE(ipcAccessSaveToFile(acc.get(), pb::adopt(pbPathTryDecode(str(accessFile).get())).get()));

    auto flag = pb::adopt(csControlTerminateCreate(nullptr));
    const std::string id = pbtest::textOf(pbIdentifierString(pb::adopt(cs___ControlTerminateIdentifier(flag.get())).get()));
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const std::string invalid = "PB_MESSAGE_LEVEL_ERROR argv invalid";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{}, {invalid, "personality false"}},
        {{id, id}, {invalid, "personality false"}},
        {{lower}, {"PB_MESSAGE_LEVEL_ERROR ipcClientRequestError(): true", "personality false"}},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = {"execute", "--access-file=" + accessFile, "csipcControlTerminateSetDesired"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        EXPECT_EQ(execute(args, data), k.lines) << k.args.size() << " arguments";
        EXPECT_FALSE(csControlTerminateDesired(flag.get()));
    }
    EXPECT_EQ(execute({"execute", "--access-file=" + accessFile, "csipcControlTerminateSetDesired", id}, data),
              (std::vector<std::string>{"personality true"}));
    EXPECT_TRUE(csControlTerminateDesired(flag.get()));
}

}  // namespace

}  // namespace csipc_execute_test

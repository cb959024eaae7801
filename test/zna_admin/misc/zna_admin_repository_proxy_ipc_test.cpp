/* The proxies over the IPC server and the python client: the read with passwords, the sets, and
   each refused request answered "success" false with the fragment byte for byte as it was. In the
   real-path suite apt-config reads exactly the proxies written. */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ins/support/ins_child_test_support.h"
#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_repository_proxy.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_repository_proxy_ipc_test {
namespace {

using znatest::IpcAnswer;
using znatest::IpcClient;
using znatest::IpcRequest;
using znatest::IpcServer;

std::string fragment() { return znatest::systemRoot() + "/etc/apt/apt.conf.d/02proxy"; }

const std::string kBefore = "Acquire::http::Proxy \"http://keep:1\";\n";

/* A set request whose http endpoint has the host and port. */
IpcRequest setHttp(const std::string &host, const std::string &port = "3128")
{
    return {"znaAdminSetRepositoryProxy",
            "{\"repositoryProxy\": {\"http\": " + znatest::storeJson({{"hostname", host}, {"port", port}}) + "}}"};
}

TEST(ZnaAdminRepositoryProxyIpcTest, ReadsSetsAndRefusals)
{
    znatest::writeFile(fragment(), kBefore);
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());

    std::vector<IpcRequest> refused;
    for (const std::string &host : {"a\"b", "a;b", "a{b", "a b", "a\nb", "x:1\";APT::Update::Pre-Invoke {\"touch /x\";};Foo \"x"})
        refused.push_back(setHttp(host));
    refused.push_back(setHttp("h", "0"));
    refused.push_back({"znaAdminSetRepositoryProxy", "{}"});
    // {"repositoryProxy": {}} in the binary form and one byte more.
    refused.push_back({"znaAdminSetRepositoryProxy", "", "01010f7265706f7369746f727950726f7879000100" "00"});
    for (const IpcAnswer &answer : client.call(refused)) {
        EXPECT_EQ(answer.outcome, "ok");
        EXPECT_EQ(answer.lines, std::vector<std::string>{"success=false"});
    }
    EXPECT_EQ(znatest::readFile(fragment()), kBefore);

    // One at a time: requests sent together may run at once.
    const struct {
        IpcRequest request;
        std::vector<std::string> lines;
    } steps[] = {
        {{"znaAdminRepositoryProxy", ""},
         {"repositoryProxy/http/hostname=keep", "repositoryProxy/http/port=1"}},
        {{"znaAdminSetRepositoryProxy",
          "{\"repositoryProxy\": {\"https\": {\"hostname\": \"2001:db8::1\", \"port\": \"8080\", \"username\": \"u@x\", "
          "\"passwordBase64\": \"cMOp\"}}}"},
         {"success=true"}},
        {{"znaAdminRepositoryProxy", "{}"},
         {"repositoryProxy/https/hostname=2001:DB8::1", "repositoryProxy/https/passwordBase64=cMOp",
          "repositoryProxy/https/port=8080", "repositoryProxy/https/username=u@x"}},
        {{"znaAdminSetRepositoryProxy", "{\"repositoryProxy\": {}}"}, {"success=true"}},
        {{"znaAdminRepositoryProxy", ""}, {}},
    };
    for (const auto &s : steps) {
        const IpcAnswer answer = client.ask(s.request);
        EXPECT_EQ(answer.outcome, "ok");
        EXPECT_EQ(answer.lines, s.lines) << s.request.function << " " << s.request.storeJson;
    }
    EXPECT_EQ(znatest::readFile(fragment()), "");
    std::remove(fragment().c_str());
    const IpcAnswer missing = client.ask({"znaAdminRepositoryProxy", ""});
    EXPECT_EQ(missing.outcome, "ok");
    EXPECT_TRUE(missing.lines.empty());
}

/* Runs in the mount namespace of test/in/in_netns_run. */
class ZnaAdminRepositoryProxyNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
    }
};

TEST_F(ZnaAdminRepositoryProxyNetnsTest, AptConfigReadsTheWrittenProxies)
{
    znatest::EtcOverlay overlay;
    ASSERT_TRUE(overlay.up());
    auto value = pb::adopt(znaAdminRepositoryProxyDataCreate());
    auto http = pb::adopt(znaAdminProxyDataCreate(znatest::str("proxy.example").get(), 3128));
    znaAdminProxyDataSetUsername(http.ptr(), znatest::str("a:b").get());
    znaAdminProxyDataSetPassword(http.ptr(), znatest::str("p@%").get());
    znaAdminRepositoryProxyDataSetHttp(value.ptr(), http.get());
    znaAdminRepositoryProxyDataSetHttps(value.ptr(), pb::adopt(znaAdminProxyDataCreate(znatest::str("10.0.0.1").get(), 8080)).get());
    ASSERT_TRUE(znaAdminSetRepositoryProxyData(value.get()));
    std::string dump;
    ASSERT_EQ(pbtest::runArgv({"/usr/bin/apt-config", "dump"}, &dump), 0);
    std::vector<std::string> proxies;
    size_t at = 0;
    for (size_t end; (end = dump.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = dump.substr(at, end - at);
        if (line.rfind("Acquire::http::Proxy", 0) == 0 || line.rfind("Acquire::https::Proxy", 0) == 0) proxies.push_back(line);
    }
    EXPECT_EQ(proxies, (std::vector<std::string>{"Acquire::http::Proxy \"http://a%3Ab:p%40%25@proxy.example:3128\";",
                                                 "Acquire::https::Proxy \"https://10.0.0.1:8080\";"}));
}

}  // namespace
}  // namespace zna_admin_repository_proxy_ipc_test

/* Host name and domain over the IPC server and the python client: every read and set, and each
   refused request answered "success" false with both files byte for byte as they were. In the
   real-path suite, getent reads what was written, and a failed /etc/hosts write puts the old
   host name back. */
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_hostname.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_hostname_ipc_test {
namespace {

using znatest::IpcAnswer;
using znatest::IpcClient;
using znatest::IpcRequest;
using znatest::IpcServer;
using znatest::storeJson;

std::string etc(const std::string &file) { return znatest::systemRoot() + "/etc/" + file; }

const std::string kHosts = "127.0.0.1 localhost\n127.0.1.1 old.example.com old\n";

TEST(ZnaAdminHostnameIpcTest, ReadsSetsAndRefusals)
{
    znatest::writeFile(etc("hostname"), "old\n");
    znatest::writeFile(etc("hosts"), kHosts);
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());

    std::vector<IpcRequest> refused;
    for (const std::string &name : std::vector<std::string>{"a b", "x\ny", "#", "a:b", std::string(64, 'a'), ""})
        refused.push_back({"znaAdminSetHostname", storeJson({{"newHostname", name}})});
    refused.push_back({"znaAdminSetDomain", storeJson({{"newDomain", "a..b"}})});
    refused.push_back({"znaAdminSetHostname", storeJson({{"hostname", "new"}})});
    // {"newHostname": "new"} in the binary form and one byte more.
    refused.push_back({"znaAdminSetHostname", "", "0101010b6e6577486f73746e616d650101036e657700" "00"});
    for (const IpcAnswer &answer : client.call(refused)) {
        EXPECT_EQ(answer.outcome, "ok");
        EXPECT_EQ(answer.lines, std::vector<std::string>{"success=false"});
    }
    EXPECT_EQ(znatest::readFile(etc("hostname")), "old\n");
    EXPECT_EQ(znatest::readFile(etc("hosts")), kHosts);

    const std::vector<IpcAnswer> answers = client.call(std::vector<IpcRequest>{{"znaAdminHostname", "{}"}, {"znaAdminDomain", "{}"}});
    EXPECT_EQ(answers[0].lines, std::vector<std::string>{"currentHostname=old"});
    EXPECT_EQ(answers[1].lines, std::vector<std::string>{"currentDomain=example.com"});
    // One at a time: requests sent together may run at once.
    const struct {
        IpcRequest request;
        std::vector<std::string> lines;
    } steps[] = {
        {{"znaAdminSetHostname", storeJson({{"newHostname", "new"}})}, {"rebootRequired=true", "success=true"}},
        {{"znaAdminSetHostname", storeJson({{"newHostname", "NEW"}})}, {"rebootRequired=false", "success=true"}},
        {{"znaAdminSetDomain", storeJson({{"newDomain", "example.org"}})}, {"rebootRequired=true", "success=true"}},
        {{"znaAdminHostname", ""}, {"currentHostname=new"}},
        {{"znaAdminDomain", ""}, {"currentDomain=example.org"}},
    };
    for (const auto &s : steps) EXPECT_EQ(client.ask(s.request).lines, s.lines) << s.request.function;
    EXPECT_EQ(znatest::readFile(etc("hostname")), "new\n");
    EXPECT_EQ(znatest::readFile(etc("hosts")), "127.0.0.1 localhost\n127.0.1.1\tnew.example.org\tnew\n");

    std::remove(etc("hostname").c_str());
    const std::vector<IpcAnswer> without = client.call(std::vector<IpcRequest>{{"znaAdminHostname", ""}, {"znaAdminDomain", ""}});
    for (const IpcAnswer &answer : without) {
        EXPECT_EQ(answer.outcome, "ok");
        EXPECT_TRUE(answer.lines.empty());
    }
}

/* Runs in the mount namespace of test/in/in_netns_run. */
class ZnaAdminHostnameNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
    }
};

TEST_F(ZnaAdminHostnameNetnsTest, GetentReadsTheNewName)
{
    znatest::EtcOverlay overlay;
    ASSERT_TRUE(overlay.up());
    znatest::writeFile(etc("hostname"), "old\n");
    znatest::writeFile(etc("hosts"), kHosts);
    PB_BOOL flag = PB_FALSE;
    ASSERT_TRUE(znaAdminSetHostname(znatest::str("new").get(), &flag));
    EXPECT_TRUE(flag);
    instest::Child getent({"/usr/bin/getent", "-s", "files", "hosts", "new"}, instest::ChildIo{});
    EXPECT_EQ(getent.rest(), "127.0.1.1       new.example.com new\n");
    EXPECT_EQ(getent.wait(), 0);
}

/* Both files or neither: /etc/hosts cannot be replaced under a read-only bind (the rename over a
   mount point fails), so the host name written first goes back. */
TEST_F(ZnaAdminHostnameNetnsTest, AFailedHostsWriteRestoresTheHostName)
{
    znatest::writeFile(etc("hostname"), "old\n");
    znatest::writeFile(etc("hosts"), kHosts);
    ASSERT_EQ(mount(etc("hosts").c_str(), etc("hosts").c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, etc("hosts").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    PB_BOOL flag = PB_TRUE;
    EXPECT_FALSE(znaAdminSetHostname(znatest::str("new").get(), &flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(znatest::readFile(etc("hostname")), "old\n");
    EXPECT_EQ(znatest::readFile(etc("hosts")), kHosts);
    umount2(etc("hosts").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace zna_admin_hostname_ipc_test

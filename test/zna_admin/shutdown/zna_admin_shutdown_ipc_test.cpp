/* The shutdown and file-system statistics functions over a TLS IPC server, against the python
   client: each request row with what reached the reboot seam, the figures beside os.statvfs, and
   clients without the pinned certificate refused before any handler runs. */
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/statvfs.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "support/pb_test_support.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_shutdown_ipc_test {
namespace {

using znatest::IpcAnswer;
using znatest::IpcClient;
using znatest::IpcRequest;
using znatest::IpcServer;
using znatest::storeJson;

// Guards the two variables below: the server's handler writes the calls through recordReboot()
// while the test sets the answer and reads the list.
std::mutex seamMutex;
std::vector<int> seamCalls;
bool seamAnswer = false;

// Stands in for the reboot call: it notes the command and returns the answer the test has chosen,
// which decides between "ok" and "error" for a valid request.
PB_BOOL recordReboot(int command)
{
    std::lock_guard<std::mutex> guard(seamMutex);
    seamCalls.push_back(command);
    return PB_BOOL_FROM(seamAnswer);
}

/* Every test here runs with the reboot seam recording, never the real call. */
class ZnaAdminIpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Calls and answer are reset before the recorder is installed, so nothing from an earlier
        // test shows up in this one.
        std::lock_guard<std::mutex> guard(seamMutex);
        seamCalls.clear();
        seamAnswer = false;
        znaAdmin___SystemSetRebootFunc(recordReboot);
    }
    void TearDown() override { znaAdmin___SystemSetRebootFunc(nullptr); }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    static std::vector<int> calls()
    {
        std::lock_guard<std::mutex> guard(seamMutex);
        return seamCalls;
    }
};

// An empty text means that no data directory is known; the test using it stops there, since its
// fallback rows would have nothing to compare with.
std::string dataDirectory()
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA));
    return dir ? pbtest::textOf(pbPathTryEncode(dir.get())) : std::string();
}

TEST_F(ZnaAdminIpcTest, ShutdownRequestsReachTheSeamOnlyWhenValid)
{
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    const std::string shutdownOf1 = storeJson({{"shutdownType", "1"}});
    // `calls` tells two kinds of "error" apart. The first row expects one although the seam was
    // reached, because the seam answered false; in the rows with an empty list the request itself
    // was refused, even though the seam would have agreed.
    const struct {
        const char *what;
        IpcRequest request;
        bool seamSays;
        std::string outcome;
        std::vector<int> calls;
    } cases[] = {
        {"REBOOT, the seam failing", {"znaAdminShutdown", storeJson({{"shutdownType", "ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT"}})},
         false, "error", {RB_AUTOBOOT}},
        {"HALT with spaces, the seam succeeding",
         {"znaAdminShutdown", storeJson({{"shutdownType", "  ZNA_ADMIN_SHUTDOWN_TYPE_HALT "}})}, true, "ok",
         {RB_POWER_OFF}},
        {"1 restarts", {"znaAdminShutdown", shutdownOf1}, true, "ok", {RB_AUTOBOOT}},
        {"2", {"znaAdminShutdown", storeJson({{"shutdownType", "2"}})}, true, "error", {}},
        {"an empty text", {"znaAdminShutdown", storeJson({{"shutdownType", ""}})}, true, "error", {}},
        {"no key", {"znaAdminShutdown", storeJson({{"type", "1"}})}, true, "error", {}},
        {"an empty payload", {"znaAdminShutdown", "", ""}, true, "error", {}},
        // The store {"shutdownType": "1"} in the binary form, alone and with one byte more.
        {"the binary form", {"znaAdminShutdown", "", "0101010c73687574646f776e547970650101013100"}, true, "ok",
         {RB_AUTOBOOT}},
        {"a byte after the store", {"znaAdminShutdown", "", "0101010c73687574646f776e547970650101013100" "00"}, true,
         "error", {}},
    };
    for (const auto &c : cases) {
        {
            // The lock must end with this block. The handler takes the same mutex in
            // recordReboot(), so asking the client while holding it would leave both sides
            // waiting.
            std::lock_guard<std::mutex> guard(seamMutex);
            seamCalls.clear();
            seamAnswer = c.seamSays;
        }
        const IpcAnswer answer = client.ask(c.request);
        EXPECT_EQ(answer.outcome, c.outcome) << c.what;
        EXPECT_TRUE(answer.lines.empty()) << c.what;
        // The outcome depends on what the seam returned, so by the time the answer has arrived the
        // call is already in the list and no waiting is needed.
        EXPECT_EQ(calls(), c.calls) << c.what;
    }
}

TEST_F(ZnaAdminIpcTest, FileSystemStatsOfAPathOrTheDataDirectory)
{
    const std::string data = dataDirectory();
    ASSERT_FALSE(data.empty());
    // The length is given because the text contains a zero byte: without it the string would end
    // at "/tmp/a", which is an ordinary path.
    const std::string noPath("/tmp/a\0b", 8);
    ASSERT_FALSE(pb::adopt(pbPathTryDecodeCstr(noPath.c_str(), (PB_INT)noPath.size()))) << "the row needs a text that is no path";
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    // Only the directory is created, so the path below it is well formed but leads nowhere.
    const std::string missing = znatest::tempDirectory("zna_stats") + "/none";
    // `path` is what the answer must name and `measured` is where the client takes its own
    // figures. Both are empty in the rows that expect an error, and no figures are compared there.
    const struct {
        const char *what;
        IpcRequest request;
        std::string outcome, path, measured;
    } cases[] = {
        {"the root", {"znaAdminFileSystemStats", storeJson({{"path", "/"}})}, "ok", "/", "/"},
        {"no path: the data directory", {"znaAdminFileSystemStats", "{}"}, "ok", data, data},
        {"a text that is no path: the data directory",
         {"znaAdminFileSystemStats", storeJson({{"path", noPath}})}, "ok", data, data},
        {"a path that does not exist", {"znaAdminFileSystemStats", storeJson({{"path", missing}})}, "error", "", ""},
        {"an empty payload", {"znaAdminFileSystemStats", "", ""}, "error", "", ""},
        {"a byte after the store", {"znaAdminFileSystemStats", "", "0000"}, "error", "", ""},
    };
    for (const auto &c : cases) {
        std::string seen;
        // The client still needs a place to measure in the error rows and gets "/" for it. Its
        // figures land in `seen`, to be set beside the server's answer.
        const IpcAnswer answer = client.call({c.request}, c.measured.empty() ? "/" : c.measured, &seen).at(0);
        ASSERT_EQ(answer.outcome, c.outcome) << c.what;
        if (c.outcome != "ok") continue;
        EXPECT_EQ(answer.lines.size(), 3u) << c.what;
        EXPECT_EQ(answer.value("path"), c.path) << c.what;
        // The root's free space moves while other tests write: the size alone is exact.
        std::istringstream in(seen.substr(2));
        // The first two characters of `seen` are skipped; the three numbers follow in the order
        // total, free, available.
        long long total = -1, free = -1, available = -1;
        in >> total >> free >> available;
        EXPECT_EQ(answer.value("total"), std::to_string(total)) << c.what;
        EXPECT_NE(answer.value("free"), "") << c.what;
    }
    // Requests for statistics must never end up at the reboot seam.
    EXPECT_TRUE(calls().empty());
}

/* No certificate, another self-signed one, or the pinned one expired: the handshake or the
   session ends before any request is served, so the seam is never reached. */
TEST_F(ZnaAdminIpcTest, ClientsWithoutThePinnedCertificateAreRefused)
{
    const znatest::IpcCredentials &c = znatest::ipcCredentials();
    // In the last row the server itself trusts the expired certificate, so the refusal can only
    // come from its expiry and not from a mismatch with the pinned one.
    const struct {
        const char *what;
        std::string trusted, cert, key;
    } cases[] = {
        {"no certificate", "", "", ""},
        {"another certificate", "", c.otherCert, c.otherKey},
        {"the pinned one expired", c.expiredCert, c.expiredCert, c.expiredKey},
    };
    {
        std::lock_guard<std::mutex> guard(seamMutex);
        // The seam would agree, so a shutdown that got through would be recorded and answered
        // "ok". The pinned client at the end needs this answer too.
        seamAnswer = true;
    }
    const IpcRequest shutdown{"znaAdminShutdown", storeJson({{"shutdownType", "1"}})};
    const IpcRequest stats{"znaAdminFileSystemStats", storeJson({{"path", "/"}})};
    for (const auto &k : cases) {
        IpcServer server(k.trusted);
        ASSERT_TRUE(server.up()) << k.what;
        IpcClient client(server.port(), k.cert, k.key);
        // Both ways of being refused are accepted: in TLS 1.3 a client can finish its side of the
        // handshake before the server has judged its certificate, and then sees the connection
        // closed only when it asks.
        if (!client.connected()) continue;  // refused in the handshake
        for (const IpcAnswer &answer : client.call({shutdown, stats})) EXPECT_EQ(answer.outcome, "closed") << k.what;
    }
    EXPECT_TRUE(calls().empty());
    // The same server and requests serve the pinned client: the refusals were the certificates'.
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    for (const IpcAnswer &answer : client.call({shutdown, stats})) EXPECT_EQ(answer.outcome, "ok");
    // Exactly one entry: the shutdown just served, with nothing added by the statistics request.
    EXPECT_EQ(calls(), std::vector<int>{RB_AUTOBOOT});
}


/* Runs in the mount namespace of test/in/in_netns_run: a 16 MiB tmpfs of its own. */
class ZnaAdminIpcNetnsTest : public ZnaAdminIpcTest {};

TEST_F(ZnaAdminIpcNetnsTest, A16MiBTmpfs)
{
    if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
    const std::string dir = znatest::tempDirectory("zna_tmpfs");
    // 16ull << 20 is 16777216 bytes, the very figure expected as the total further down.
    ASSERT_TRUE(znatest::mountTmpfs(dir, 16ull << 20));
    // One MiB is written so that the free space has to differ from the total; otherwise a mix-up
    // of the two would go unnoticed.
    znatest::writeFile(dir + "/some", std::string(1 << 20, 'x'));
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    std::string seen;
    // The request names a file and the client measures the directory above it. Both lie on the
    // same tmpfs, so the figures must agree.
    const IpcAnswer answer =
        client.call({{"znaAdminFileSystemStats", storeJson({{"path", dir + "/some"}})}}, dir, &seen).at(0);
    ASSERT_EQ(answer.outcome, "ok");
    EXPECT_EQ(answer.value("path"), dir + "/some");
    EXPECT_EQ(answer.value("total"), "16777216");
    std::istringstream in(seen.substr(2));
    long long total = -1, free = -1, available = -1;
    in >> total >> free >> available;
    EXPECT_EQ(total, 16777216);
    // The answer's "free" is compared with the available figure; the next check requires the
    // client's free and available figures to be equal on this file system.
    EXPECT_EQ(answer.value("free"), std::to_string(available));
    EXPECT_EQ(free, available);
    // The bound is 16777216 - 1048576 + 4096 = 15732736: the file's MiB must be missing from the
    // available space, with 4096 bytes of leeway.
    EXPECT_LT(available, 16777216 - (1 << 20) + 4096);
    // MNT_DETACH takes the mount out of the tree at once, even if something still uses it. An
    // assertion that fails earlier returns before this line and leaves the mount in the test's own
    // namespace.
    umount2(dir.c_str(), MNT_DETACH);
}

/* The real-path suites' /etc: written under the system root, read at /etc, gone from both after. */
TEST_F(ZnaAdminIpcNetnsTest, EtcOverlayKeepsTheHostsFiles)
{
    if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
    // The process id keeps runs side by side from sharing a name. The file must not exist
    // beforehand, or the checks after the block would say nothing about the overlay.
    const std::string probe = "/etc/zna-overlay-probe-" + std::to_string(getpid());
    ASSERT_NE(access(probe.c_str(), F_OK), 0);
    {
        // The overlay lasts as long as this block, so the two checks behind it see /etc and the
        // system root after its destructor has run.
        znatest::EtcOverlay overlay;
        ASSERT_TRUE(overlay.up());
        znatest::writeFile(znatest::systemRoot() + probe, "x");
        EXPECT_EQ(znatest::readFile(probe), "x");
    }
    EXPECT_NE(access(probe.c_str(), F_OK), 0);
    EXPECT_NE(access((znatest::systemRoot() + probe).c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zna_admin_shutdown_ipc_test

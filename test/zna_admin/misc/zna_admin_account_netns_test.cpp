/* The administration account and the SSH listen configuration on the real paths, over the IPC
   server and the python client, in the mount namespace of test/in/in_netns_run with /etc an
   overlay: the real useradd, usermod, chpasswd and passwd on an account made there, and every
   sshd_config written checked by the real sshd of openssh-server, which scripts/install-deps
   unpacks into the build tree (never installed: that would start a daemon). */
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_account_netns_test {
namespace {

namespace fs = std::filesystem;
using znatest::IpcClient;
using znatest::IpcRequest;
using znatest::IpcServer;
using znatest::storeJson;

std::string rooted(const std::string &path) { return znatest::systemRoot() + path; }

/* The programs the module runs under its system root are the host's own: inside the overlay they
   change only its files. */
void useRealProgram(const std::string &program)
{
    fs::create_directories(fs::path(rooted(program)).parent_path());
    fs::remove(rooted(program));
    fs::create_symlink(program, rooted(program));
}

std::string run(const std::vector<std::string> &argv, int *status = nullptr)
{
    std::string out;
    const int rc = pbtest::runArgv(argv, &out);
    if (status)
        *status = rc;
    else
        EXPECT_EQ(rc, 0) << ::testing::PrintToString(argv) << ": " << out;
    return out;
}

/* The account's /etc/shadow line split at ":". */
std::vector<std::string> shadowFields(const std::string &name)
{
    for (const std::string &line : znatest::lines(znatest::readFile("/etc/shadow"))) {
        if (line.rfind(name + ":", 0) != 0) continue;
        std::vector<std::string> fields;
        size_t at = 0;
        for (size_t end; (end = line.find(':', at)) != std::string::npos; at = end + 1)
            fields.push_back(line.substr(at, end - at));
        fields.push_back(line.substr(at));
        return fields;
    }
    return {};
}

/* Runs in the mount namespace of test/in/in_netns_run; the host's account files are the same
   before the overlay and after it. */
class ZnaAdminAccountNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
        for (const char *file : kHostFiles) hostBefore.push_back(znatest::readFile(file));
        overlay = std::make_unique<znatest::EtcOverlay>();
        ASSERT_TRUE(overlay->up());
    }
    void TearDown() override
    {
        if (!overlay) return;
        overlay.reset();
        for (size_t i = 0; i < std::size(kHostFiles); i++)
            EXPECT_EQ(znatest::readFile(kHostFiles[i]), hostBefore[i]) << kHostFiles[i];
        for (const char *program : {"/usr/sbin/usermod", "/usr/sbin/chpasswd", "/usr/sbin/sshd"})
            fs::remove(rooted(program));
    }

    static constexpr const char *kHostFiles[] = {"/etc/passwd", "/etc/shadow", "/etc/group"};
    std::vector<std::string> hostBefore;
    std::unique_ptr<znatest::EtcOverlay> overlay;
};

/* useradd makes the account; the module sets its password through the real chpasswd and locks
   and unlocks it through the real usermod. crypt(3) takes the password against the stored hash,
   and passwd -S and the expiry field say what the state says. */
TEST_F(ZnaAdminAccountNetnsTest, RealAccountCommands)
{
    for (const char *program : {"/usr/sbin/useradd", "/usr/sbin/usermod", "/usr/sbin/chpasswd", "/usr/bin/passwd"})
        if (access(program, X_OK) != 0)
            GTEST_SKIP() << pbtest::missingDependency("passwd") << program << " is not installed";
    useRealProgram("/usr/sbin/usermod");
    useRealProgram("/usr/sbin/chpasswd");
    run({"/usr/sbin/useradd", "-M", "znadmin"});
    const std::vector<std::string> rootBefore = shadowFields("root");
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    const std::string password = "p\"$`\\ ;:x";
    const IpcRequest state{"znaAdminAdminState", ""};

    EXPECT_EQ(client.ask(state).lines, std::vector<std::string>{"userState="});
    EXPECT_EQ(client.ask({"znaAdminSetAdminPassword", storeJson({{"newPassword", password}})}).lines,
              std::vector<std::string>{"success=true"});
    const std::string hash = shadowFields("znadmin").at(1);
    EXPECT_EQ(run({"python3", "-c",
                   "import ctypes, sys\n"
                   "crypt = ctypes.CDLL('libcrypt.so.1').crypt\n"
                   "crypt.restype = ctypes.c_char_p\n"
                   "print(crypt(sys.argv[1].encode(), sys.argv[2].encode()) == sys.argv[2].encode())\n",
                   password, hash}),
              "True\n")
        << hash;
    // A second line in the password would set root's: refused before chpasswd runs.
    EXPECT_EQ(client.ask({"znaAdminSetAdminPassword", storeJson({{"newPassword", "x\nroot:pw"}})}).lines,
              std::vector<std::string>{"success=false"});
    EXPECT_EQ(shadowFields("root"), rootBefore);
    EXPECT_EQ(shadowFields("znadmin").at(1), hash);

    const struct {
        const char *enabled;
        std::string userState, passwdState, expiry;
    } steps[] = {
        {nullptr, "ZNA_ADMIN_USER_STATE_ENABLED", "P", ""},
        {"false", "", "L", "1"},
        {"false", "", "L", "1"},
        {"true", "ZNA_ADMIN_USER_STATE_ENABLED", "P", ""},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.enabled ? s.enabled : "as set");
        if (s.enabled)
            EXPECT_EQ(client.ask({"znaAdminSetAdminState", storeJson({{"enabled", s.enabled}})}).lines,
                      std::vector<std::string>{"success=true"});
        EXPECT_EQ(client.ask(state).lines, std::vector<std::string>{"userState=" + s.userState});
        const std::vector<std::string> status = znatest::lines(run({"/usr/bin/passwd", "-S", "znadmin"}));
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].substr(0, 10), "znadmin " + s.passwdState + " ");
        const std::vector<std::string> fields = shadowFields("znadmin");
        ASSERT_EQ(fields.size(), 9u);
        EXPECT_EQ(fields[7], s.expiry);
        EXPECT_EQ(fields[1].substr(fields[1].size() - hash.size()), hash);
    }
}

/* The unpacked sshd, or "" when scripts/install-deps could not fetch it. */
std::string sshdTree()
{
    const char *source = getenv("ZN_SOURCE_DIR");
    const std::string tree = std::string(source ? source : ".") + "/build/deps/openssh-server";
    return access((tree + "/usr/sbin/sshd").c_str(), X_OK) == 0 ? tree : "";
}

/* What sshd -t needs besides the file: its privilege separation user and directory (/run a tmpfs
   here) and a host key; its one library a host may lack comes from the unpacked tree. */
class ZnaAdminSshdNetnsTest : public ZnaAdminAccountNetnsTest {
protected:
    void SetUp() override
    {
        ZnaAdminAccountNetnsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tree = sshdTree();
        if (tree.empty())
            GTEST_SKIP() << pbtest::missingDependency("openssh-server")
                         << "no sshd in build/deps (scripts/install-deps could not download it)";
        ASSERT_EQ(mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755"), 0);
        runMounted = true;
        fs::create_directories("/run/sshd");
        int status = 0;
        run({"/usr/bin/getent", "passwd", "sshd"}, &status);
        if (status != 0) run({"/usr/sbin/useradd", "-r", "-M", "-d", "/run/sshd", "-s", "/usr/sbin/nologin", "sshd"});
        // One of the default host keys, made by openssl (ssh-keygen need not be installed).
        const std::string key = "/etc/ssh/ssh_host_ecdsa_key";
        fs::create_directories("/etc/ssh");
        fs::remove(key);
        run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key});
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        const char *libraries = getenv("LD_LIBRARY_PATH");
        if (libraries) savedLibraries = libraries;
        setenv("LD_LIBRARY_PATH", (tree + "/usr/lib/x86_64-linux-gnu").c_str(), 1);
        fs::create_directories(rooted("/usr/sbin"));
        fs::remove(rooted("/usr/sbin/sshd"));
        fs::create_symlink(tree + "/usr/sbin/sshd", rooted("/usr/sbin/sshd"));
    }
    void TearDown() override
    {
        if (!tree.empty()) {
            if (savedLibraries.empty())
                unsetenv("LD_LIBRARY_PATH");
            else
                setenv("LD_LIBRARY_PATH", savedLibraries.c_str(), 1);
        }
        if (runMounted) umount2("/run", MNT_DETACH);
        ZnaAdminAccountNetnsTest::TearDown();
    }

    /* sshd -t of the file: its status, and its output in *out. */
    int check(const std::string &file, std::string *out)
    {
        int status = 0;
        *out = run({tree + "/usr/sbin/sshd", "-t", "-f", file}, &status);
        return status;
    }

    std::string tree, savedLibraries;
    bool runMounted = false;
};

/* The listen set of "addresses" members ("address", "port"; "" leaves one out). */
std::string setConfig(const std::vector<std::pair<std::string, std::string>> &members)
{
    auto addresses = pb::adopt(pbStoreCreate());
    for (size_t i = 0; i < members.size(); i++) {
        auto member = pb::adopt(pbStoreCreate());
        if (!members[i].first.empty())
            pbStoreSetValueCstr(member.ptr(), "address", -1, znatest::str(members[i].first).get());
        if (!members[i].second.empty())
            pbStoreSetValueCstr(member.ptr(), "port", -1, znatest::str(members[i].second).get());
        pbStoreSetStoreCstr(addresses.ptr(), std::to_string(i).c_str(), -1, member.get());
    }
    auto config = pb::adopt(pbStoreCreate()), request = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "addresses", -1, addresses.get());
    pbStoreSetStoreCstr(request.ptr(), "config", -1, config.get());
    return storeJson(request.get());
}

const std::string kBegin = "#zentrelad - all lines in section below will be overwritten!\n";
const std::string kEnd = "#zentrelad - all lines in section above will be overwritten!\n";

/* The real sshd is as strict as the rewrite assumes: listen lines after a Match line fail the
   file, before it they pass. */
TEST_F(ZnaAdminSshdNetnsTest, SshdRefusesListenLinesInAMatchBlock)
{
    const std::string file = "/etc/ssh/probe_config";
    const struct {
        std::string text;
        int status;
        std::string says;
    } rows[] = {
        {"ListenAddress 192.0.2.1\nMatch User x\n  X11Forwarding no\n", 0, ""},
        {"Match User x\n  X11Forwarding no\nListenAddress 192.0.2.1\n", 255,
         "Directive 'ListenAddress' is not allowed within a Match block"},
        {"ListenAddress [2001:db8::1]\n", 0, ""},
        {"NoSuchKeyword yes\n", 255, "Bad configuration option: NoSuchKeyword"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        znatest::writeFile(file, row.text);
        std::string out;
        EXPECT_EQ(check(file, &out), row.status) << out;
        if (!row.says.empty()) EXPECT_NE(out.find(row.says), std::string::npos) << out;
    }
}

/* Sets over IPC rewrite Debian's default file, with and without a trailing Match block: every file
   written passes the real sshd; a file it refuses is left as it was. */
TEST_F(ZnaAdminSshdNetnsTest, EveryFileWrittenPassesSshd)
{
    const std::string debian = znatest::readFile(tree + "/usr/share/openssh/sshd_config");
    ASSERT_NE(debian.find("\nInclude /etc/ssh/sshd_config.d/*.conf\n"), std::string::npos);
    const std::string match = "Match User znadmin\n  X11Forwarding no\n";
    const std::string config = "/etc/ssh/sshd_config";
    const struct {
        const char *what;
        std::string seed;
        std::vector<std::pair<std::string, std::string>> set;
        std::string section;  // "": refused, the file as seeded
    } rows[] = {
        {"Debian's default", debian, {{"192.0.2.1", ""}, {"", "2222"}},
         kBegin + "Port 2222\nListenAddress 192.0.2.1\n" + kEnd},
        {"a Match block at the end", debian + match, {{"2001:db8::1", ""}, {"192.0.2.1", "2200"}},
         kBegin + "ListenAddress 192.0.2.1:2200\nListenAddress [2001:DB8::1]\n" + kEnd + "\n" + match},
        {"a file sshd refuses", "NoSuchKeyword yes\n", {{"", "22"}}, ""},
    };
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        znatest::writeFile(config, row.seed);
        fs::remove(config + ".bak");
        const bool written = !row.section.empty();
        EXPECT_EQ(client.ask({"znaAdminSetSshdConfig", setConfig(row.set)}).lines,
                  std::vector<std::string>{written ? "success=true" : "success=false"});
        const std::string after = znatest::readFile(config);
        if (!written) {
            EXPECT_EQ(after, row.seed);
            EXPECT_FALSE(fs::exists(config + ".bak"));
            continue;
        }
        EXPECT_NE(after.find(row.section), std::string::npos) << after;
        EXPECT_EQ(znatest::readFile(config + ".bak"), row.seed);
        std::string out;
        EXPECT_EQ(check(config, &out), 0) << out;
    }
}

}  // namespace
}  // namespace zna_admin_account_netns_test

/* Package installation under the test's system root: packages built with dpkg-deb and signed with
   a 3072-bit key made here (its public half set through the test seam), uploaded in pieces or
   named as resources, installed by a stub apt-get that logs its arguments, environment and input.
   A self-update runs in a fresh program that must exit 0, after which the detached stub runs. In
   the real-path suite the real apt-get installs a package into an overlay of / and nowhere else. */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_function_package_install_test {
namespace {

namespace fs = std::filesystem;
using znatest::readFile;
using znatest::str;
using znatest::writeFile;

/* The packages, signatures and key, made once by one shell run (shared with the fresh programs
   of the death tests through ZN_ZNA_PACKAGE_DIR). */
struct Packages {
    std::string dir;
    std::string keyChars;
};

const char *const kMakePackages = R"sh(set -e
cd "$1"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out key.pem 2>/dev/null
openssl pkey -in key.pem -pubout -out pub.pem
make() {  # file name, package name
  rm -rf tree && mkdir -p tree/DEBIAN
  printf 'Package: %s\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <test@example.invalid>\nDescription: test package\n' "$2" > tree/DEBIAN/control
  dpkg-deb --root-owner-group -b tree "$1" >/dev/null
  openssl dgst -sha256 -sign key.pem -out "$1.sig" "$1"
  base64 -w0 "$1.sig" > "$1.b64"
}
make zna-test_1.0_all.deb zna-test
make zentrelad_1.0_all.deb zentrelad
make foo-zentrelad-tools.deb foo-tools
rm -rf tree
)sh";

const Packages &packages()
{
    static const Packages made = [] {
        Packages p;
        if (const char *shared = getenv("ZN_ZNA_PACKAGE_DIR")) {
            p.dir = shared;
        } else {
            p.dir = znatest::tempDirectory("zna_packages");
            std::string out;
            EXPECT_EQ(pbtest::runArgv({"/bin/sh", "-c", kMakePackages, "sh", p.dir}, &out), 0) << out;
            setenv("ZN_ZNA_PACKAGE_DIR", p.dir.c_str(), 1);
        }
        for (const std::string &line : znatest::lines(readFile(p.dir + "/pub.pem"))) p.keyChars += line + "|";
        return p;
    }();
    return made;
}

std::string packageBytes(const std::string &name) { return readFile(packages().dir + "/" + name); }
std::string signatureOf(const std::string &name) { return readFile(packages().dir + "/" + name + ".b64"); }

/* apt-get's stub: one line each for its arguments, DEBIAN_FRONTEND, its input, the mode of the
   file's directory and, when a starter is named, whether that process is still there; then two
   lines of output and the exit status of ZN_ZNA_APT_DIR/exit. */
const char *const kAptStub = R"sh(#!/bin/sh
d="$ZN_ZNA_APT_DIR"
{
  echo "argv: $*"
  echo "frontend: $DEBIAN_FRONTEND"
  echo "stdin: $(readlink /proc/$$/fd/0)"
  echo "dir: $(stat -c %a "$(dirname "$4")")"
  if [ -f "$d/starter" ]; then
    if kill -0 "$(cat "$d/starter")" 2>/dev/null; then echo "starter: alive"; else echo "starter: gone"; fi
  fi
} >> "$d/apt-get.log"
echo "Reading package lists..."
echo "Setting up $(basename "$4")"
exit "$(cat "$d/exit" 2>/dev/null || echo 0)"
)sh";

std::string tempData()
{
    auto paths = pb::adopt(pbRuntimePaths());
    std::string dir =
        pbtest::textOf(pbPathTryEncode(pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP)).get()));
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir + "/znadmin";
}

/* The product's read-only resources, in the test's tree (the runtime takes it at start-up). */
const std::string kResources = ::testing::TempDir() + "/zna_product_res_" + std::to_string(getpid());
[[maybe_unused]] const bool resourcesSet = setenv("QJ_ZENTRELAD_RES_PATH", kResources.c_str(), 1) == 0;

class ZnaAdminPackageInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        znaAdmin___FunctionPackageInstallSetPublicKeyChars(packages().keyChars.c_str());
        const std::string &root = znatest::systemRoot();
        writeFile(root + "/usr/bin/apt-get", kAptStub, 0755);
        fs::remove(root + "/usr/bin/dpkg-deb");
        fs::create_symlink("/usr/bin/dpkg-deb", root + "/usr/bin/dpkg-deb");
    }
    static void TearDownTestSuite() { znaAdmin___FunctionPackageInstallSetPublicKeyChars(nullptr); }

    void SetUp() override
    {
        aptDir = getenv("ZN_ZNA_APT_DIR") ? getenv("ZN_ZNA_APT_DIR") : znatest::tempDirectory("zna_apt");
        setenv("ZN_ZNA_APT_DIR", aptDir.c_str(), 1);
    }
    void TearDown() override { unsetenv("ZN_ZNA_APT_DIR"); }

    std::vector<std::string> aptLog() { return znatest::lines(readFile(aptDir + "/apt-get.log")); }

    /* An upload of the package's bytes (as given) in pieces of 1000 bytes. */
    static pb::Ref<znaAdminFunctionPackageInstall> upload(const std::string &fileName, const std::string &bytes,
                                                          const char *signature, const char *initiator = nullptr,
                                                          const char *product = nullptr)
    {
        auto path = pb::adopt(pbPathTryDecodeCstr(("/client/" + fileName).c_str(), -1));
        auto pi = pb::adopt(znaAdminFunctionPackageInstallCreate(
            path.get(), nullptr, (PB_INT)bytes.size(), signature ? str(signature).get() : nullptr,
            initiator ? str(initiator).get() : nullptr, product ? str(product).get() : nullptr, nullptr));
        for (size_t at = 0; at < bytes.size(); at += 1000) {
            const std::string piece = bytes.substr(at, 1000);
            auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(piece.data(), (PB_INT)piece.size()));
            EXPECT_TRUE(znaAdminFunctionPackageInstallWrite(pi.get(), buffer.get())) << at;
        }
        return pi;
    }

    struct Ended {
        PB_INT result;
        std::vector<std::string> output;
    };

    static Ended finish(znaAdminFunctionPackageInstall *pi)
    {
        auto end = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(end.get()));
        znaAdminFunctionPackageInstallEndAddSignalable(pi, signalable.get());
        pbSignalWait(end.get());
        znaAdminFunctionPackageInstallEndDelSignalable(pi, signalable.get());
        Ended ended{znaAdminFunctionPackageInstallEndResult(pi), {}};
        while (auto line = pb::adopt(znaAdminFunctionPackageInstallOutput(pi))) ended.output.push_back(pbtest::utf8(line.get()));
        return ended;
    }

    std::string aptDir;
};

std::vector<std::string> uploadDirectories()
{
    std::vector<std::string> dirs;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(tempData(), ec))
        if (entry.path().filename().string().rfind("upload-", 0) == 0) dirs.push_back(entry.path().string());
    return dirs;
}

TEST_F(ZnaAdminPackageInstallTest, TheKeyHasTheBuiltInForm)
{
    const std::string &chars = packages().keyChars;
    EXPECT_EQ(chars.size(), 625u);
    EXPECT_EQ(std::count(chars.begin(), chars.end(), '|'), 11);
    EXPECT_EQ(chars.back(), '|');
}

/* Uploaded in pieces, checked, installed by apt-get as an argument vector with no input, and
   gone afterwards with its directory. One more byte is refused. */
TEST_F(ZnaAdminPackageInstallTest, AnUploadInPiecesIsInstalled)
{
    const std::string name = "zna-test_1.0_all.deb";
    const std::string bytes = packageBytes(name);
    auto pi = upload(name, bytes, signatureOf(name).c_str());
    auto one = pb::adopt(pbBufferCreateFromBytesCopy("x", 1));
    EXPECT_FALSE(znaAdminFunctionPackageInstallWrite(pi.get(), one.get()));
    const Ended ended = finish(pi.get());
    EXPECT_EQ(ended.result, 0);
    EXPECT_EQ(ended.output, (std::vector<std::string>{"Reading package lists...", "Setting up " + name}));
    const auto log = aptLog();
    ASSERT_EQ(log.size(), 4u);
    const std::string prefix = "argv: -y install -- " + tempData() + "/upload-";
    EXPECT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
    EXPECT_EQ(log[0].substr(log[0].size() - name.size() - 1), "/" + name);
    EXPECT_EQ(log[1], "frontend: noninteractive");
    EXPECT_EQ(log[2], "stdin: /dev/null");
    EXPECT_EQ(log[3], "dir: 700");
    EXPECT_TRUE(uploadDirectories().empty());
    EXPECT_FALSE(znaAdminFunctionPackageInstallWrite(pi.get(), one.get()));
}

/* A refused signature ends with -3 before apt-get runs; the file goes. */
TEST_F(ZnaAdminPackageInstallTest, ARefusedSignatureNeverRunsTheCommand)
{
    const std::string name = "zna-test_1.0_all.deb";
    std::string flipped = packageBytes(name);
    flipped[flipped.size() / 2] ^= 0x01;
    struct Case {
        const char *what;
        std::string bytes;
        bool signed_;
        std::string signature;
    };
    const Case cases[] = {
        {"a flipped byte", flipped, true, signatureOf(name)},
        {"no signature", packageBytes(name), false, ""},
        {"not Base64", packageBytes(name), true, "not*base64"},
        {"another package's signature", packageBytes(name), true, signatureOf("zentrelad_1.0_all.deb")},
        {"an empty signature", packageBytes(name), true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto pi = upload(name, c.bytes, c.signed_ ? c.signature.c_str() : nullptr);
        EXPECT_EQ(finish(pi.get()).result, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_SIGNATURE);
        EXPECT_TRUE(uploadDirectories().empty());
    }
    EXPECT_FALSE(fs::exists(aptDir + "/apt-get.log"));
}

/* What the package's own name decides, with and without a product, and apt-get's status. */
TEST_F(ZnaAdminPackageInstallTest, Outcomes)
{
    struct Case {
        const char *what;
        const char *file;
        const char *initiator;
        const char *product;
        const char *exitStatus;
        PB_INT result;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {"a file name holding the product's", "foo-zentrelad-tools.deb", nullptr, nullptr, "0", 0,
         {"package foo-tools"}},
        {"apt-get fails", "zna-test_1.0_all.deb", "zna-test", nullptr, "100", 100,
         {"package zna-test", "znaAdminExecute failed with 100"}},
        {"another product's service", "zna-test_1.0_all.deb", "zentrelad", "zentrelmon", "0", 0,
         {"[znaAdminServiceState(zentrelmon)] could not retrieve state!",
          "[znaAdminKillService(zentrelmon)] could not kill service!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(aptDir + "/exit", c.exitStatus);
        trtest::RecordingBackend rec(0);
        auto pi = upload(c.file, packageBytes(c.file), signatureOf(c.file).c_str(), c.initiator, c.product);
        EXPECT_EQ(finish(pi.get()).result, c.result);
        const auto lines = rec.take();
        for (const std::string &text : c.traced) EXPECT_FALSE(trtest::matching(lines, text).empty()) << text;
    }
    EXPECT_EQ(aptLog().size(), 4u * std::size(cases));
}

/* Two uploads of one name at once land in directories of their own; the unfinished one goes
   once it is aborted and released. */
TEST_F(ZnaAdminPackageInstallTest, EqualNamesDoNotMeet)
{
    const std::string name = "zna-test_1.0_all.deb";
    const std::string bytes = packageBytes(name);
    auto path = pb::adopt(pbPathTryDecodeCstr(("/" + name).c_str(), -1));
    auto first = pb::adopt(znaAdminFunctionPackageInstallCreate(path.get(), nullptr, (PB_INT)bytes.size(),
                                                                str(signatureOf(name)).get(), nullptr, nullptr, nullptr));
    auto head = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), 100));
    EXPECT_TRUE(znaAdminFunctionPackageInstallWrite(first.get(), head.get()));
    auto second = upload(name, bytes, signatureOf(name).c_str());
    EXPECT_EQ(finish(second.get()).result, 0);
    const auto dirs = uploadDirectories();
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_TRUE(fs::exists(dirs[0] + "/" + name));
    // Aborted and released, the unfinished upload goes with its directory.
    znaAdminFunctionPackageInstallAbort(first.get());
    first = pb::Ref<znaAdminFunctionPackageInstall>();
    ASSERT_TRUE(pbtest::waitFor([] { return uploadDirectories().empty(); }, "the first upload's directory to go"));
}

/* Writes beyond the announced size are refused and change nothing; the remainder is accepted.
   An abort before the file is complete ends with the smallest value and no end. */
TEST_F(ZnaAdminPackageInstallTest, WritesAndAbort)
{
    const std::string name = "zna-test_1.0_all.deb";
    const std::string bytes = packageBytes(name);
    auto path = pb::adopt(pbPathTryDecodeCstr(("/" + name).c_str(), -1));
    auto pi = pb::adopt(znaAdminFunctionPackageInstallCreate(path.get(), nullptr, (PB_INT)bytes.size(),
                                                             str(signatureOf(name)).get(), nullptr, nullptr, nullptr));
    auto head = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), 10));
    const std::string over(bytes.size() - 9, 'x');  // one byte more than is left
    auto tooMuch = pb::adopt(pbBufferCreateFromBytesCopy(over.data(), (PB_INT)over.size()));
    EXPECT_TRUE(znaAdminFunctionPackageInstallWrite(pi.get(), head.get()));
    EXPECT_FALSE(znaAdminFunctionPackageInstallWrite(pi.get(), tooMuch.get()));
    znaAdminFunctionPackageInstallAbort(pi.get());
    ASSERT_TRUE(pbtest::waitFor(
        [&] { return znaAdminFunctionPackageInstallEndResult(pi.get()) == ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_ABORTED; },
        "the abort"));
    EXPECT_FALSE(znaAdminFunctionPackageInstallEnd(pi.get()));

    auto again = pb::adopt(znaAdminFunctionPackageInstallCreate(path.get(), nullptr, (PB_INT)bytes.size(),
                                                                str(signatureOf(name)).get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(znaAdminFunctionPackageInstallWrite(again.get(), head.get()));
    EXPECT_FALSE(znaAdminFunctionPackageInstallWrite(again.get(), tooMuch.get()));
    auto rest = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data() + 10, (PB_INT)bytes.size() - 10));
    EXPECT_TRUE(znaAdminFunctionPackageInstallWrite(again.get(), rest.get()));
    EXPECT_EQ(finish(again.get()).result, 0);
}

/* File names that are no package's end the upload at once with -1, before any file exists. */
TEST_F(ZnaAdminPackageInstallTest, UploadNames)
{
    for (const char *name : {"a b.deb", ".hidden.deb", "x.txt", "-y.deb", "x.deb.sh", "$(reboot).deb", ".deb"}) {
        SCOPED_TRACE(name);
        auto path = pb::adopt(pbPathCreate());
        pbPathAppendComponentFilenameCstr(path.ptr(), name, -1);
        auto pi = pb::adopt(
            znaAdminFunctionPackageInstallCreate(path.get(), nullptr, 10, str(signatureOf("zna-test_1.0_all.deb")).get(),
                                                 nullptr, nullptr, nullptr));
        EXPECT_EQ(finish(pi.get()).result, ZNA_ADMIN_FUNCTION_PACKAGE_INSTALL_RESULT_NONE);
        EXPECT_TRUE(uploadDirectories().empty());
    }
    for (const char *name : {"a.deb", "zentrelad_1.2.3+b1~rc-1_arm64.deb", "A_b.deb"})
        EXPECT_TRUE(znaAdmin___FunctionPackageInstallFileNameOk(str(name).get())) << name;
    EXPECT_TRUE(znaAdmin___FunctionPackageInstallFileNameOk(str(std::string(251, 'a') + ".deb").get()));
    EXPECT_FALSE(znaAdmin___FunctionPackageInstallFileNameOk(str(std::string(252, 'a') + ".deb").get()));
}

/* Resources: a writable root's file is checked, installed and deleted; the product's read-only
   resources are installed and left alone (where that root lies in the test's own tree). */
TEST_F(ZnaAdminPackageInstallTest, Resources)
{
    const std::string name = "zna-test_1.0_all.deb";
    for (PB_INT root : {RES_ROOT_STORAGE, RES_ROOT_RES}) {
        SCOPED_TRACE(root);
        auto res = pb::adopt(resNameCreate(root));
        resNameAppendComponent(res.ptr(), str(name).get());
        auto resolved = pb::adopt(resNameTryResolve(res.get()));
        ASSERT_TRUE(resolved);
        const std::string file = pbtest::textOf(pbPathTryEncode(resolved.get()));
        if (file.rfind(::testing::TempDir(), 0) != 0) {
            ADD_FAILURE() << file << " lies outside the test's tree";
            continue;
        }
        writeFile(file, packageBytes(name));
        auto pi = pb::adopt(znaAdminFunctionPackageInstallCreate(nullptr, res.get(), 0, str(signatureOf(name)).get(),
                                                                 nullptr, nullptr, nullptr));
        EXPECT_EQ(finish(pi.get()).result, 0);
        EXPECT_EQ(fs::exists(file), root == RES_ROOT_RES);
        fs::remove(file);
    }
    EXPECT_EQ(aptLog().size(), 8u);
}

/* A self-update: the fresh program exits 0 once the command runs detached; the stub runs after
   that program is gone, writes its log beside the package, and the next start of the module
   keeps the log while it clears the rest. */
TEST_F(ZnaAdminPackageInstallTest, SelfUpdate)
{
    pbtest::deathTestsInAFreshProgram();
    const std::string name = "zentrelad_1.0_all.deb";
    const auto selfUpdate = [&] {
        writeFile(aptDir + "/starter", std::to_string(getpid()));
        auto pi = upload(name, packageBytes(name), signatureOf(name).c_str(), "zentrelad", "zentrelad");
        finish(pi.get());
        _exit(3);  // never reached: the installation ends the program
    };
    EXPECT_EXIT(selfUpdate(), ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(pbtest::waitFor([&] { return aptLog().size() == 5; }, "the detached stub's log"));
    const auto log = aptLog();
    EXPECT_EQ(log[1], "frontend: noninteractive");
    EXPECT_EQ(log[4], "starter: gone");
    const std::string file = log[0].substr(std::string("argv: -y install -- ").size());
    const std::string daemonLog = file.substr(0, file.size() - 3) + "log";
    ASSERT_TRUE(pbtest::waitFor([&] { return readFile(daemonLog).find("Setting up") != std::string::npos; },
                                "the command's log"));
    EXPECT_EQ(readFile(daemonLog), "Reading package lists...\nSetting up " + name + "\n");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EXIT(_exit(0), ::testing::ExitedWithCode(0), "");  // a fresh program starts the module
    EXPECT_TRUE(fs::exists(daemonLog));
    EXPECT_FALSE(fs::exists(file));
    fs::remove_all(fs::path(daemonLog).parent_path());
    fs::remove(aptDir + "/starter");
}

/* Runs in the mount namespace of test/in/in_netns_run: apt-get is the real one, run chrooted into
   an overlay of / whose changes go to a tmpfs, with /proc, /dev and the uploads' directory bound
   in; the module still gives it its arguments, environment and input. */
class ZnaAdminPackageInstallNetnsTest : public ZnaAdminPackageInstallTest {
protected:
    void SetUp() override
    {
        if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
        const struct {
            const char *program, *package;
        } tools[] = {{"/usr/bin/apt-get", "apt"}, {"/usr/bin/dpkg-query", "dpkg"}, {"/usr/sbin/chroot", "coreutils"}};
        for (const auto &tool : tools)
            if (access(tool.program, X_OK) != 0)
                GTEST_SKIP() << pbtest::missingDependency(tool.package) << tool.program << " is not installed";
        ZnaAdminPackageInstallTest::SetUp();
        chrootDir = znatest::tempDirectory("zna_install_root");
        ASSERT_TRUE(znatest::mountOverlay("/", chrootDir, znatest::tempDirectory("zna_install_changes"), 512ull << 20));
        mounted.push_back(chrootDir);
        fs::create_directories(tempData());
        for (const std::string &dir : {std::string("/proc"), std::string("/dev"), tempData()}) {
            fs::create_directories(chrootDir + dir);
            ASSERT_EQ(mount(dir.c_str(), (chrootDir + dir).c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0) << dir;
            mounted.push_back(chrootDir + dir);
        }
        writeFile(znatest::systemRoot() + "/usr/bin/apt-get",
                  "#!/bin/sh\nexec /usr/sbin/chroot " + chrootDir + " /usr/bin/apt-get \"$@\"\n", 0755);
    }
    void TearDown() override
    {
        for (auto at = mounted.rbegin(); at != mounted.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
        writeFile(znatest::systemRoot() + "/usr/bin/apt-get", kAptStub, 0755);
        ZnaAdminPackageInstallTest::TearDown();
    }

    std::string chrootDir;
    std::vector<std::string> mounted;
};

TEST_F(ZnaAdminPackageInstallNetnsTest, RealAptGetInstallsIntoTheOverlayOnly)
{
    const std::string status = readFile("/var/lib/dpkg/status");
    std::string out;
    ASSERT_NE(pbtest::runArgv({"/usr/bin/dpkg-query", "-W", "zna-test"}, &out), 0) << "installed on the host: " << out;
    const std::string name = "zna-test_1.0_all.deb";
    auto pi = upload(name, packageBytes(name), signatureOf(name).c_str());
    const Ended ended = finish(pi.get());
    EXPECT_EQ(ended.result, 0) << ::testing::PrintToString(ended.output);
    // dpkg ends its progress lines with CR.
    EXPECT_NE(std::find_if(ended.output.begin(), ended.output.end(),
                           [](const std::string &line) { return line.rfind("Setting up zna-test (1.0)", 0) == 0; }),
              ended.output.end())
        << ::testing::PrintToString(ended.output);
    out.clear();
    EXPECT_EQ(pbtest::runArgv({"/usr/sbin/chroot", chrootDir, "/usr/bin/dpkg-query", "-W", "-f", "${Status} ${Version}",
                               "zna-test"},
                              &out),
              0);
    EXPECT_EQ(out, "install ok installed 1.0");
    EXPECT_NE(pbtest::runArgv({"/usr/bin/dpkg-query", "-W", "zna-test"}, &out), 0) << out;
    EXPECT_EQ(readFile("/var/lib/dpkg/status"), status);
    EXPECT_TRUE(uploadDirectories().empty());
}

}  // namespace
}  // namespace zna_admin_function_package_install_test

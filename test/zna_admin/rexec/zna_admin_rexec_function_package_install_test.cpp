/* The remote function "packageInstall" through its peer: a package built with dpkg-deb and signed
   with openssl under a key made here (set through the installation's key seam), written through
   the peer in pieces and installed by a stub apt-get under the system root; a flipped byte, a
   write past the announced size, and the parameters that refuse a start. */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"
#include "pb/base/pb_boxed_unique.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_package_install_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_function_package_install_test {
namespace {

using znatest::str;

// Makes the key pair, a minimal package and its signature in the directory given as $1; "set -e"
// ends the script at the first command that fails. --root-owner-group records root as owner
// without the test running as root. The signature of a 3072-bit key has 384 bytes, so its base64
// text has 512 characters, and -w0 keeps them on one line to serve as a store value.
const char *const kMake = R"sh(set -e
cd "$1"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out key.pem 2>/dev/null
openssl pkey -in key.pem -pubout -out pub.pem
mkdir -p tree/DEBIAN
printf 'Package: zna-rexec\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <test@example.invalid>\nDescription: test\n' > tree/DEBIAN/control
dpkg-deb --root-owner-group -b tree zna-rexec_1.0_all.deb >/dev/null
openssl dgst -sha256 -sign key.pem -out sig zna-rexec_1.0_all.deb
base64 -w0 sig > sig.b64
)sh";

// Key, package and signature are made once for the suite, since the tests only read them. A test
// that needs a damaged package changes its own copy of the bytes in memory.
class ZnaAdminRexecPackageInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = znatest::tempDirectory("zna_rexec_package");
        std::string out;
        // After -c and the script, "sh" becomes $0 and the directory $1. A failure here returns
        // before the key is set, with the script's output as the message.
        ASSERT_EQ(pbtest::runArgv({"/bin/sh", "-c", kMake, "sh", dir}, &out), 0) << out;
        std::string keyChars;
        // The key is passed as one string with "|" after each line of the PEM file, the last one
        // included: the lines A and B become "A|B|".
        for (const std::string &line : znatest::lines(znatest::readFile(dir + "/pub.pem"))) keyChars += line + "|";
        znaAdmin___FunctionPackageInstallSetPublicKeyChars(keyChars.c_str());
        const std::string &root = znatest::systemRoot();
        // The stub logs its arguments and prints the base name of the fourth, which is where it
        // expects the package path. The directory is filled in now, while $* and $4 are left for
        // the shell to expand at the call.
        znatest::writeFile(root + "/usr/bin/apt-get",
                           "#!/bin/sh\necho \"$*\" >> '" + dir + "/apt.log'\necho \"Setting up $(basename \"$4\")\"\nexit 0\n",
                           0755);
        // Creating a symlink fails if the name exists, so an earlier entry is removed first;
        // removing a missing one is no error. Unlike apt-get, dpkg-deb is the real program.
        std::filesystem::remove(root + "/usr/bin/dpkg-deb");
        std::filesystem::create_symlink("/usr/bin/dpkg-deb", root + "/usr/bin/dpkg-deb");
    }
    static void TearDownTestSuite() { znaAdmin___FunctionPackageInstallSetPublicKeyChars(nullptr); }

    // Parameters that restore as long as the name and size do. The signature is the one of the
    // unchanged package whatever the test uploads, and the optional product is left out.
    static pb::Ref<pbStore> parameters(const std::string &fileName, PB_INT fileSize)
    {
        auto store = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(store.ptr(), "fileName", -1, str(fileName).get());
        pbStoreSetValueIntCstr(store.ptr(), "fileSize", -1, fileSize);
        pbStoreSetValueCstr(store.ptr(), "initiator", -1, str("zentrelad").get());
        pbStoreSetValueCstr(store.ptr(), "signature", -1, str(znatest::readFile(dir + "/sig.b64")).get());
        return store;
    }

    // Asks the backend for a peer by the function's name. A refused start gives an empty
    // reference, which the tests check before using the peer.
    static pb::Ref<znaAdminRexecFunctionPeer> peerOf(pbStore *store)
    {
        return pb::adopt(znaAdmin___RexecFunctionBackendTryCreatePeer(str("packageInstall").get(), store));
    }

    /* Writes the bytes in pieces of 700; true when every piece was taken. */
    static bool writeAll(znaAdminRexecFunctionPeer *peer, const std::string &bytes)
    {
        bool all = true;
        // A length that is no multiple of 700 ends with a shorter piece: 1500 bytes go as 700, 700
        // and 100. Empty input writes nothing and counts as taken.
        for (size_t at = 0; at < bytes.size(); at += 700) {
            const std::string piece = bytes.substr(at, 700);
            auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(piece.data(), (PB_INT)piece.size()));
            // The write stands before "&& all" so that it is made even after a refusal. The other
            // way round, the first refused piece would end the upload.
            all = znaAdminRexecFunctionPeerWrite(peer, buffer.get()) && all;
        }
        return all;
    }

    // How a function ended. The result counts as final if "ended" is true; otherwise the wait ran
    // out first.
    struct Ended {
        bool ended = false;
        PB_INT result = 0;
        std::vector<std::string> lines;
    };

    // Waits for the end with a time limit, then takes the result and reads output lines until the
    // peer returns none.
    static Ended finish(znaAdminRexecFunctionPeer *peer)
    {
        Ended out;
        auto end = pb::adopt(pbSignalCreate());
        auto sigb = pb::adopt(pbSignalableCreateWithSignal(end.get()));
        znaAdminRexecFunctionPeerEndAddSignalable(peer, sigb.get());
        out.ended = pbSignalWaitTimed(end.get(), pbtest::waitBoundMs);
        // The signalable is taken off the peer before this function returns, as it and its signal
        // belong to this call.
        znaAdminRexecFunctionPeerEndDelSignalable(peer, sigb.get());
        out.result = znaAdminRexecFunctionPeerEndResult(peer);
        while (auto line = pb::adopt(znaAdminRexecFunctionPeerOutput(peer))) out.lines.push_back(pbtest::utf8(line.get()));
        return out;
    }

    // The suite's working directory with key, package, signature and the stub's log; set before
    // the first test runs.
    static std::string dir;
};

std::string ZnaAdminRexecPackageInstallTest::dir;

TEST_F(ZnaAdminRexecPackageInstallTest, AnUploadThroughThePeerIsInstalled)
{
    const std::string bytes = znatest::readFile(dir + "/zna-rexec_1.0_all.deb");
    auto peer = peerOf(parameters("/client/zna-rexec_1.0_all.deb", (PB_INT)bytes.size()).get());
    ASSERT_TRUE(peer);
    EXPECT_TRUE(writeAll(peer.get(), bytes));
    // The announced size has been used up, so a single further byte is refused. The refusal does
    // not spoil the upload: the installation still ends with 0.
    auto past = pb::adopt(pbBufferCreateFromBytesCopy("x", 1));
    EXPECT_FALSE(znaAdminRexecFunctionPeerWrite(peer.get(), past.get()));
    const Ended ended = finish(peer.get());
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.result, 0);
    // This line comes from the stub, so it shows that apt-get was reached and that the file it was
    // given kept the base name of the client's path.
    EXPECT_EQ(ended.lines.back(), "Setting up zna-rexec_1.0_all.deb");
}

TEST_F(ZnaAdminRexecPackageInstallTest, AFlippedByteFailsTheSignature)
{
    std::string bytes = znatest::readFile(dir + "/zna-rexec_1.0_all.deb");
    // Flipping one bit in the middle keeps the length, so the upload matches its announced size
    // and it is left to the signature check to fail, with the result -3.
    bytes[bytes.size() / 2] ^= 0x01;
    auto peer = peerOf(parameters("/client/zna-rexec_1.0_all.deb", (PB_INT)bytes.size()).get());
    ASSERT_TRUE(peer);
    writeAll(peer.get(), bytes);
    const Ended ended = finish(peer.get());
    EXPECT_EQ(ended.result, -3);
}

/* What refuses a start: parameters that do not restore, a name that is no resource with size 0.
   The same name with a size is a path to upload to. */
TEST_F(ZnaAdminRexecPackageInstallTest, ParametersThatRefuseAStart)
{
    EXPECT_FALSE(peerOf(pb::adopt(pbStoreCreate()).get()));
    EXPECT_FALSE(peerOf(parameters("", 10).get()));
    EXPECT_FALSE(peerOf(parameters("/client/zna-rexec_1.0_all.deb", -1).get()));
    // One byte above the limit, 4294967297. The cast comes before the shift because shifting a
    // 32-bit int by 32 is undefined.
    EXPECT_FALSE(peerOf(parameters("/client/zna-rexec_1.0_all.deb", ((PB_INT)1 << 32) + 1).get()));
    EXPECT_FALSE(peerOf(parameters("/client/zna-rexec_1.0_all.deb", 0).get()));
    auto upload = peerOf(parameters("/client/zna-rexec_1.0_all.deb", 10).get());
    EXPECT_TRUE(upload);
    // This upload gets none of its 10 bytes, so it is aborted instead of waited for. The test for
    // null is needed because EXPECT_TRUE lets the test go on after a failure.
    if (upload) znaAdminRexecFunctionPeerOutputAbort(upload.get());
}

/* The wrappers check the task object and their argument before the installation's cast, which
   refuses an object of another sort. */
TEST(ZnaAdminRexecPackageInstallDeathTest, WrappersCheckTheirArguments)
{
    // A valid object, but no installation. It gets past the null check of "backend", so it can
    // stand in wherever another argument is the one at fault.
    auto notAnInstallation = pb::adopt(pbBoxedUniqueCreate());
    pbObj *obj = pbBoxedUniqueObj(notAnInstallation.get());
    auto trace = pb::adopt(trStreamCreateCstr("TEST", -1));
    auto anchor = pb::adopt(trAnchorCreate(trace.get(), 9));
    auto signal = pb::adopt(pbSignalCreate());
    auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    auto alb = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
    auto data = pb::adopt(pbBufferCreate());
    struct Case {
        const char *expression;
        std::function<void()> call;
    };
    // Where "obj" is passed with a null argument, the report must name that argument. If the cast
    // came first, the call would abort with a different report and the case would fail.
    const Case cases[] = {
        {"backend", [&] { znaAdmin___RexecFunctionBackendPackageInstallTraceCompleteAnchor(nullptr, anchor.get()); }},
        {"anchor", [&] { znaAdmin___RexecFunctionBackendPackageInstallTraceCompleteAnchor(obj, nullptr); }},
        {"backend", [&] { znaAdmin___RexecFunctionBackendPackageInstallEnd(nullptr); }},
        {"backend", [&] { znaAdmin___RexecFunctionBackendPackageInstallEndResult(nullptr); }},
        {"sigb", [&] { znaAdmin___RexecFunctionBackendPackageInstallEndAddSignalable(obj, nullptr); }},
        {"sigb", [&] { znaAdmin___RexecFunctionBackendPackageInstallEndDelSignalable(obj, nullptr); }},
        {"backend", [&] { znaAdmin___RexecFunctionBackendPackageInstallOutput(nullptr); }},
        {"alb", [&] { znaAdmin___RexecFunctionBackendPackageInstallOutputAddAlertable(obj, nullptr); }},
        {"alb", [&] { znaAdmin___RexecFunctionBackendPackageInstallOutputDelAlertable(obj, nullptr); }},
        {"backend", [&] { znaAdmin___RexecFunctionBackendPackageInstallWrite(nullptr, data.get()); }},
        {"data", [&] { znaAdmin___RexecFunctionBackendPackageInstallWrite(obj, nullptr); }},
        {"backend", [&] { znaAdmin___RexecFunctionBackendPackageInstallAbort(nullptr); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), pbtest::abortReport("source/zna_admin/rexec/zna_admin_rexec_function_backend_package_install",
                                                   c.expression))
            << c.expression;
    // Here the wrapper's own check passes and the cast refuses the object, so the general abort
    // text is expected instead of a report from the wrapper's source.
    EXPECT_DEATH(znaAdmin___RexecFunctionBackendPackageInstallEnd(obj), "ABNORMAL PROGRAM TERMINATION");
    trAnchorComplete(anchor.get(), trace.get());
}

}  // namespace
}  // namespace zna_admin_rexec_function_package_install_test

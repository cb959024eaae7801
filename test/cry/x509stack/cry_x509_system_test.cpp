/* The system trust store over bundles of certificates `openssl req -x509` made: the reader's
   table (text around blocks ignored, damaged blocks skipped, a bundle without any certificate
   kept), reloads and the change signal (a FIFO or an oversized bundle is not read), directly and by the 12-hour timer, the host's bundle
   against Python's ssl module, the real path under a bound fixture, start-up's read decoded by
   the first reader, and halt and shutdown. */
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/cry_private.h"
#include "cry/support/cry_test_support.h"
#include "cry/x509stack/cry_x509_system.h"
#include "cry/x509stack/cry_x509_system_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"

namespace cry_x509_system_test {

namespace {

using crytest::readFile;

// Each name is a certificate's CN, the stem of its .pem and .key files, and the text names()
// prints when it recognises that certificate.
const char *const kNames[] = {"a", "b", "c"};

// The fixtures are made once for the suite and shared by its tests, so a test may add its own
// bundle files to the directory but must leave the a, b and c files as they are.
class CryX509SystemTest : public ::testing::Test {
protected:
    /* Three self-signed certificates, a private key and a certificate's printout. */
    static void SetUpTestSuite()
    {
        dir_ = new std::string(crytest::tempDir("system"));
        // With set -e the first failing command ends the shell with an error, which the check on
        // run() then reports. The script is passed to sh -c in single quotes and the directory is
        // unquoted, so neither may contain a single quote, and the path may hold no spaces.
        std::string script = "set -e; cd " + *dir_ + ";";
        for (const char *n : kNames)
            script += std::string(" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ") +
                      n + ".key -subj /CN=" + n + " -days 2 -out " + n + ".pem 2>/dev/null;";
        script += " openssl x509 -in a.pem -noout -text > a.txt";
        std::string out;
        EXPECT_TRUE(crytest::run("sh -c '" + script + "'", &out)) << out;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    void TearDown() override
    {
        // The override is cleared before the reload, otherwise the reload would read the test's
        // bundle again. HostBundleAsPythonReadsIt compares the store's current list with the
        // host's bundle, so no fixture list may survive a test.
        cry___X509SystemDbgSetBundlePath(nullptr);
        cry___X509SystemTrustedCertificatesReload();
    }

    static std::string file(const std::string &name) { return readFile(*dir_ + "/" + name); }
    static std::string pem(const char *name) { return file(std::string(name) + ".pem"); }

    /* "a,b", "" for an empty list, "keep" for null (adopted). */
    static std::string names(cryX509Certificates *adopted)
    {
        // Takes over the caller's reference, so a freshly returned list can be passed in directly
        // and is released on return.
        auto certs = pb::adopt(adopted);
        // Null and an empty list are different answers: null leaves the store's list as it was,
        // while an empty list replaces it.
        if (!certs) return "keep";
        std::string text;
        for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certs.get()); i++) {
            auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs.get(), i));
            std::string name = "?";
            // Certificates are matched by equality with the fixtures, not by subject. One that
            // equals none of them stays "?", so a list of a and a stranger reads "a,?" and fails
            // the comparison instead of being dropped silently.
            for (const char *n : kNames) {
                auto fixture = pb::adopt(cryX509CertificateTryCreateFromPem(crytest::pemOfFile(*dir_ + "/" + n + ".pem").get()));
                if (cryX509CertificateEquals(cert.get(), fixture.get())) name = n;
            }
            text += (text.empty() ? "" : ",") + name;
        }
        return text;
    }

    static std::string read(const std::string &bundle)
    {
        return names(cry___X509SystemTryReadBundle(crytest::bytes(bundle).get()));
    }

    static std::string *dir_;
};

std::string *CryX509SystemTest::dir_ = nullptr;

/* One character of a block's base64 changed into one that is no base64. */
std::string damaged(std::string block)
{
    // The first newline ends the BEGIN line, so this hits the tenth character of the first base64
    // line. The block must therefore start with its BEGIN line; with text above it, the damage
    // would land in that text.
    block[block.find('\n') + 10] = '!';
    return block;
}

TEST_F(CryX509SystemTest, ReaderTable)
{
    const std::string a = pem("a"), b = pem("b"), c = pem("c");
    std::string crlf;
    // Turns each line feed into CR LF and copies other characters unchanged.
    for (char ch : a + b) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string nonAsciiInside = b;
    // Puts a lone UTF-8 lead byte at the fifth base64 character. The same kind of byte in a
    // comment above a block does no harm; inside a block it costs that block.
    nonAsciiInside[nonAsciiInside.find('\n') + 5] = '\xc3';
    // The rows separate two outcomes that both yield no certificate. A bundle without blocks gives
    // an empty list, but one whose blocks all fail to yield a certificate, a lone private key
    // included, gives "keep". In the row with BEGIN inside a block, half of b is followed by all
    // of c: the new BEGIN drops the open block and c is still read, hence "a,c".
    struct Case {
        const char *what;
        std::string bundle;
        const char *expected;
    } cases[] = {
        {"in order", a + b + c, "a,b,c"},
        {"reordered", c + a + b, "c,a,b"},
        {"damaged block skipped", a + damaged(b) + c, "a,c"},
        {"UTF-8 comment above a block", "# Zertifikat für Büro\n" + a + b, "a,b"},
        {"byte outside ASCII inside a block", a + nonAsciiInside + c, "a,c"},
        {"printout above the block", file("a.txt") + a + b, "a,b"},
        {"private key block skipped", file("a.key") + b, "b"},
        {"CRLF line ends", crlf, "a,b"},
        {"indented frame lines", "  " + a + c, "a,c"},
        {"cut last block", a + b.substr(0, b.size() / 2), "a"},
        {"BEGIN inside a block", a + b.substr(0, b.size() / 2) + "\n" + c, "a,c"},
        {"END without BEGIN", "-----END CERTIFICATE-----\n" + a, "a"},
        {"empty", "", ""},
        {"text only", "no certificates here\n", ""},
        {"every block damaged", damaged(a) + damaged(b), "keep"},
        {"only a private key", file("a.key"), "keep"},
    };
    for (const Case &c : cases) EXPECT_EQ(read(c.bundle), c.expected) << c.what;
}

/* Counts the change signal's firings: a signalable that re-registers after each. */
class Follower {
public:
    Follower() { arm(); }
    // The body runs before the members are released, so the signalable is still alive while it is
    // removed.
    ~Follower() { cryX509SystemTrustedCertificatesDelSignalable(signalable_.get()); }
    /* Whether it fired since the last call; re-registers when it did. */
    bool fired()
    {
        if (!pbSignalAsserted(signal_.get())) return false;
        arm();
        return true;
    }
    bool waitFired(PB_INT milliseconds)
    {
        if (!pbSignalWaitTimed(signal_.get(), milliseconds)) return false;
        arm();
        return true;
    }

private:
    void arm()
    {
        // A signalable that has fired is spent, so it is removed and replaced with a new pair. The
        // new signal starts unasserted, which keeps one firing from being counted twice. On the
        // first call there is nothing to remove.
        if (signalable_) cryX509SystemTrustedCertificatesDelSignalable(signalable_.get());
        signal_ = pb::adopt(pbSignalCreate());
        signalable_ = pb::adopt(pbSignalableCreateWithSignal(signal_.get()));
        cryX509SystemTrustedCertificatesAddSignalable(signalable_.get());
    }
    pb::Ref<pbSignal> signal_;
    pb::Ref<pbSignalable> signalable_;
};

TEST_F(CryX509SystemTest, ReloadsAndSignals)
{
    const std::string bundle = *dir_ + "/bundle.crt";
    cry___X509SystemDbgSetBundlePath(crytest::str(bundle).get());
    Follower follower;
    // The steps build on each other and their order matters: each starts from the file and the
    // list the previous one left. "every block damaged" expects "b" because the step before it
    // left b, and "a FIFO" expects "c" for the same reason. A path that cannot be read keeps the
    // list, whereas a missing file empties it and signals.
    struct Step {
        const char *what;
        std::function<void()> change;
        const char *list;
        bool fires;
    } steps[] = {
        {"first", [&] { crytest::writeFile(bundle, pem("a") + pem("b")); }, "a,b", true},
        {"unchanged", [] {}, "a,b", false},
        {"rewritten alike", [&] { crytest::writeFile(bundle, "# same\n" + pem("a") + pem("b")); }, "a,b", false},
        {"reordered", [&] { crytest::writeFile(bundle, pem("b") + pem("a")); }, "b,a", true},
        {"damaged block", [&] { crytest::writeFile(bundle, pem("b") + damaged(pem("a"))); }, "b", true},
        {"every block damaged", [&] { crytest::writeFile(bundle, damaged(pem("c"))); }, "b", false},
        {"not readable", [&] { unlink(bundle.c_str()); mkdir(bundle.c_str(), 0700); }, "b", false},
        {"missing", [&] { rmdir(bundle.c_str()); }, "", true},
        {"back", [&] { crytest::writeFile(bundle, pem("c")); }, "c", true},
        // Neither is read: a FIFO would hold the reload until a writer came, a huge file the memory.
        {"a FIFO", [&] { unlink(bundle.c_str()); mkfifo(bundle.c_str(), 0600); }, "c", false},
        {"larger than the cap",
         [&] {
             // The previous step left a FIFO here, and opening that for writing would block until
             // a reader came.
             unlink(bundle.c_str());
             crytest::writeFile(bundle, pem("a"));
             // Extends the file to one byte over the cap. It still begins with certificate a, so a
             // reader that ignored the cap would show "a" instead of "c".
             ASSERT_EQ(truncate(bundle.c_str(), CRY___X509_SYSTEM_BUNDLE_MAX_BYTES + 1), 0);
         },
         "c", false},
        {"empty", [&] { crytest::writeFile(bundle, ""); }, "", true},
    };
    for (const Step &s : steps) {
        s.change();
        // This reload is finished when it returns, so the list and the signal can be checked at
        // once without waiting.
        cry___X509SystemTrustedCertificatesReload();
        EXPECT_EQ(names(cryX509SystemTrustedCertificates()), s.list) << s.what;
        EXPECT_EQ(follower.fired(), s.fires) << s.what;
    }

    // The process re-reads the bundle 12 hours after its last run.
    crytest::writeFile(bundle, pem("a") + pem("c"));
    // 12 * 60 * 60 * 1000 = 43200000 milliseconds. Moving the clock makes the timer due without a
    // real wait.
    pb___TimestampDbgAdvance(43200000);
    // The timer's reload does not run within this call, so the test waits up to ten real seconds
    // for the signal. Once it has fired, the new list must already be in place for the next check.
    EXPECT_TRUE(follower.waitFired(10000));
    EXPECT_EQ(names(cryX509SystemTrustedCertificates()), "a,c");
}

TEST_F(CryX509SystemTest, HostBundleAsPythonReadsIt)
{
    const char *const path = "/etc/ssl/certs/ca-certificates.crt";
    std::string out;
    ASSERT_TRUE(crytest::run(
        "/usr/bin/python3 " + crytest::sourcePath("test/cry/x509stack/cry_x509_system_peer.py") + " " + path, &out))
        << out;
    std::vector<std::string> expected;
    // Takes one expected certificate per line: "ab\ncd\n" gives "ab" and "cd". Text after the last
    // newline would be dropped.
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        expected.push_back(out.substr(at, end - at));
    auto certs = pb::adopt(cry___X509SystemPlatformTrustedCertificatesLoad());
    ASSERT_TRUE(certs);
    // The loop below indexes both lists with the same i, so unequal lengths have to end the test
    // here.
    ASSERT_EQ(cryX509CertificatesCertificatesLength(certs.get()), (PB_INT)expected.size());
    // Without this, two empty lists would agree and the test would prove nothing.
    EXPECT_GT(expected.size(), 0u);
    for (size_t i = 0; i < expected.size(); i++) {
        auto cert = pb::adopt(cryX509CertificatesCertificateAt(certs.get(), (PB_INT)i));
        auto block = pb::adopt(cryX509CertificatePem(cert.get()));
        EXPECT_EQ(crytest::hexOf(cryPemData(block.get())), expected[i]) << i;
    }
    auto current = pb::adopt(cryX509SystemTrustedCertificates());
    EXPECT_TRUE(cryX509CertificatesEquals(current.get(), certs.get()));
}

TEST_F(CryX509SystemTest, RealPathUnderABoundFixture)
{
    const std::string fixture = *dir_ + "/bound.crt";
    crytest::writeFile(fixture, "local file\n" + pem("c") + pem("a"));
    // The fixture is bound over the host's path only inside the mount namespace, so the loader's
    // built-in path is exercised while the host's own bundle stays untouched. The result comes
    // back as text, with "(skip)" standing for a host that does not allow this.
    const std::string result = pbtest::inMountNamespace({{fixture, "/etc/ssl/certs/ca-certificates.crt"}},
                                                        [] { return names(cry___X509SystemPlatformTrustedCertificatesLoad()); });
    if (result == "(skip)") GTEST_SKIP() << "no mount namespaces here";
    EXPECT_EQ(result, "c,a");
}

/* Start-up reads the host's bundle and decodes no certificate of it; the first reader gets what
   the reload's eager read gives. */
TEST(CryX509SystemDeathTest, StartupLeavesDecodingToTheFirstReader)
{
    pbtest::deathTestsInAFreshProgram();
    // Exit code 2 means certificate objects existed before the first reader, so that check has to
    // come before any call that decodes. Code 3 means the host's bundle gave nothing to compare,
    // and 4 that the two lists differ. The inner block releases its references before _exit, which
    // runs no destructors.
    EXPECT_EXIT(
        {
            if (pbSortObjects(cryX509CertificateSort()) != 0) _exit(2);
            {
                auto first = pb::adopt(cryX509SystemTrustedCertificates());
                auto eager = pb::adopt(cry___X509SystemPlatformTrustedCertificatesLoad());
                if (!eager || cryX509CertificatesCertificatesLength(eager.get()) == 0) _exit(3);
                if (!cryX509CertificatesEquals(first.get(), eager.get())) _exit(4);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CryX509SystemDeathTest, HaltAndShutdown)
{
    pbtest::deathTestsInAFreshProgram();
    // After the halt each reader gets a new empty list; both are held at once, so different
    // pointers prove separate objects. A later reload neither fills the list nor fires the
    // signalable registered before the halt, and removing that signalable is still allowed.
    EXPECT_EXIT(
        {
            {
                auto signal = pb::adopt(pbSignalCreate());
                auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
                cryX509SystemTrustedCertificatesAddSignalable(signalable.get());
                cry___X509SystemHalt();
                auto first = pb::adopt(cryX509SystemTrustedCertificates());
                auto second = pb::adopt(cryX509SystemTrustedCertificates());
                if (cryX509CertificatesCertificatesLength(first.get()) != 0 || first.get() == second.get()) _exit(2);
                cry___X509SystemTrustedCertificatesReload();
                auto after = pb::adopt(cryX509SystemTrustedCertificates());
                if (cryX509CertificatesCertificatesLength(after.get()) != 0 || pbSignalAsserted(signal.get())) _exit(3);
                cryX509SystemTrustedCertificatesDelSignalable(signalable.get());
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The runtime's shutdown halts the store and waits for a reload the timer has just started.
    EXPECT_EXIT(
        {
            pb___TimestampDbgAdvance(43200000);
            pbRuntimeShutdown();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Halting is allowed once: the second call must abort on the assertion named here.
    EXPECT_DEATH(
        {
            cry___X509SystemHalt();
            cry___X509SystemHalt();
        },
        pbtest::abortReport("source/cry/x509stack/cry_x509_system", "!cry___X509SystemHalted"));
}

}  // namespace

}  // namespace cry_x509_system_test

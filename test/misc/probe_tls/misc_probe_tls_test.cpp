/* The TLS probe over IPC against `openssl s_server` on 127.0.0.1 and [::1], whose leaf an
   intermediate signed (sent with -cert_chain) and which has a second certificate for the server
   name a.example (-cert2): what the client asks and what it gets back, the client being
   misc_ipc_client.py with its own store codec; a name looked up through the stub DNS of the
   test's own namespaces. Then its bounds: a silent server and a client that starts more probes
   than its session may have in flight; and the options' store form. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../in/imp/in_dns_stub_fixture.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "misc/probe_tls/misc_probe_tls.h"
#include "misc/probe_tls/misc_probe_tls_private.h"
#include "misc/misc_ipc_test_support.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace misc_probe_tls_test {

namespace {

using crytest::str;

/* A root, an intermediate it signed, and two leaves the intermediate signed: the server's and
   the one for a.example. */
struct Pki {
    // The certificate and key members hold file paths, not PEM text: they go to openssl on its
    // command line, and the tests read the certificates with fileText() when they compare.
    std::string root, intermediate, chain, leaf, leafKey, leaf2, leaf2Key;
};

// Builds the key and certificate files at the first call and hands the same set to each later one.
// The server and the expected values therefore come from one set; keys made anew for each call
// would never match what a running server sends.
const Pki &pki()
{
    static const Pki made = [] {
        crytest::Pki p("misc_probe_tls");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        // The intermediate has to carry CA:TRUE and keyCertSign to be a valid issuer, so its
        // extensions come from this section, named by the "ca" argument below. The root gets the
        // same two extensions through -addext, being self-signed.
        const std::string ext = p.write("ca.ext", "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n");
        Pki k;
        const std::string rootKey = p.key("root", ec);
        k.root = p.selfSigned("root-cert", rootKey, "/CN=probe root",
                              "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign");
        const std::string interKey = p.key("inter", ec);
        k.intermediate = p.signedBy("inter-cert", interKey, "/CN=probe intermediate", k.root, rootKey, "2", ext, "ca");
        // The chain file holds the intermediate alone. The server sends its leaf in front of it,
        // which gives the two entries peerChain/0 and peerChain/1 that the tests expect, with no
        // root behind them.
        k.chain = k.intermediate;
        k.leafKey = p.key("leaf", ec);
        k.leaf = p.signedBy("leaf-cert", k.leafKey, "/CN=probe.test", k.intermediate, interKey, "3");
        k.leaf2Key = p.key("leaf2", ec);
        k.leaf2 = p.signedBy("leaf2-cert", k.leaf2Key, "/CN=a.example", k.intermediate, interKey, "4");
        return k;
    }();
    return made;
}

// Reads the whole file with its line ends, so that the text can be compared byte for byte with
// what pemUnder() puts together. A file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* The PEM text of the certificate lines under a prefix ("peerCertificate/"). */
std::string pemUnder(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::string pem;
    for (const std::string &line : lines) {
        const size_t eq = line.find('=');
        // Takes a line that starts with the prefix and has no further '/' before its '='. Base64
        // text may itself contain '/', so a slash behind the '=' does not count:
        // "peerChain/0/3=ab/c" under "peerChain/0/" gives "ab/c". A line without '=' is passed
        // over, because no position is greater than npos. Each value gets its line end back.
        if (line.rfind(prefix, 0) == 0 && line.find('/', prefix.size()) > eq) pem += line.substr(eq + 1) + "\n";
    }
    return pem;
}

/* An s_server on the address serving one probe after another. */
std::unique_ptr<instest::Child> sServer(const std::string &host)
{
    const Pki &k = pki();
    // Port 0 lets the system choose a free port, so servers can run side by side; callers ask
    // port() for the chosen one. With -servername, a client that names a.example gets the -cert2
    // certificate, and one that sends no name gets the first.
    auto server = std::make_unique<instest::Child>(std::vector<std::string>{
        "openssl", "s_server", "-accept", host + ":0", "-cert", k.leaf, "-key", k.leafKey, "-cert_chain", k.chain,
        "-servername", "a.example", "-cert2", k.leaf2, "-key2", k.leaf2Key});
    return server;
}

// The defaults mean "not set": an empty string or -1 makes optionsJson() leave that option alone.
// The tests fill the members by position, so their order matters.
struct Probe {
    std::string address;  // remoteInAddress
    std::string host;     // remoteHost
    PB_INT port = -1;
    // The local address of the probe's stack. It has to be of the same family as the target, which
    // is why the cases for the IPv6 server pass "::1" here.
    std::string stackAddress = "127.0.0.1";
    PB_INT handshakeTimeout = -1;
};

/* The options' store as the client's JSON. */
std::string optionsJson(const Probe &p)
{
    auto options = pb::adopt(miscProbeTlsOptionsCreate());
    auto in = pb::adopt(inOptionsCreate());
    // Keeps the probe on the loopback, where the servers and listeners of these tests are.
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    inOptionsSetAddress(in.ptr(), pb::adopt(inAddressTryCreateFromString(str(p.stackAddress).get())).get());
    miscProbeTlsOptionsSetInOptions(options.ptr(), in.get());
    // The inner options are made just for a time-out that was asked for; without one the probe
    // runs with whatever it takes by itself.
    if (p.handshakeTimeout != -1) {
        auto ins = pb::adopt(insStackOptionsCreate());
        insStackOptionsSetHandshakeTimeout(ins.ptr(), p.handshakeTimeout);
        miscProbeTlsOptionsSetInsStackOptions(options.ptr(), ins.get());
    }
    if (!p.address.empty())
        miscProbeTlsOptionsSetRemoteInAddress(options.ptr(),
                                              pb::adopt(inAddressTryCreateFromString(str(p.address).get())).get());
    if (!p.host.empty()) miscProbeTlsOptionsSetRemoteHost(options.ptr(), str(p.host).get());
    if (p.port != -1) miscProbeTlsOptionsSetRemotePort(options.ptr(), p.port);
    return misctest::storeJson(pb::adopt(miscProbeTlsOptionsStore(options.get(), PB_FALSE, PB_FALSE)).get());
}

/* The same with members replaced or added as text ("remotePort" -> "0"). */
std::string withMember(std::string json, const std::string &member, const std::string &value)
{
    // Takes off the closing brace, adds the member and closes the object again: {"a": "1"} becomes
    // {"a": "1", "remotePort": "0"}. The object needs a member already, or the comma would come
    // first, and the value goes in unescaped, so it must hold no quote or backslash.
    json.pop_back();
    return json + ", \"" + member + "\": \"" + value + "\"}";
}

// One server and one client connection serve the whole suite, so the tests share a session and its
// bound on probes in flight. A test has to collect its answers before it ends, or the next would
// start with fewer places.
class MiscProbeTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new misctest::IpcServer();
        // Without a running server there is no port to connect to and client_ stays null. SetUp()
        // checks the server first and its assertion returns, so the null client is not touched.
        if (server_->up()) client_ = new misctest::IpcClient(server_->port());
    }
    static void TearDownTestSuite()
    {
        // The client goes before the server it is connected to. Both pointers are cleared, and
        // deleting a null one does nothing, so this also works after a failed set-up.
        delete client_;
        client_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_->up());
        ASSERT_TRUE(client_->connected());
    }
    // The time limit outlives the test that set it, so it is put back here even when an assertion
    // ended the test early.
    void TearDown() override { misc___ProbeTlsSetTimeLimit(0); }
    static inline misctest::IpcServer *server_ = nullptr;
    static inline misctest::IpcClient *client_ = nullptr;
};

TEST_F(MiscProbeTlsTest, AgainstOpensslServers)
{
    const Pki &k = pki();
    auto v4 = sServer("127.0.0.1"), v6 = sServer("[::1]");
    // The ports are read before the cases are built, since each case writes its port into the
    // options. If openssl did not start, the assertions show its output instead of a row of failed
    // probes.
    const PB_INT port4 = v4->port(), port6 = v6->port();
    ASSERT_GT(port4, 0) << v4->output();
    ASSERT_GT(port6, 0) << v6->output();

    // LEAF stands for the server's own certificate with the intermediate behind it, SECOND for the
    // a.example one. EMPTY is an answer with outcome "ok" and no lines, which is not the same as a
    // request left unanswered.
    enum Expect { LEAF, SECOND, EMPTY, ERROR };
    const struct Case {
        const char *what;
        std::string options;
        Expect expect;
    } cases[] = {
        {"an address: an untrusted server still reported, chain as sent", optionsJson({"127.0.0.1", "", port4}), LEAF},
        {"IPv6 by a bracketed host, no look-up", optionsJson({"", "[::1]", port6, "::1"}), LEAF},
        {"a dotted host, no look-up and no server name", optionsJson({"", "127.0.0.1", port4}), LEAF},
        {"address and host: connects to the address and sends the host as the server name",
         optionsJson({"127.0.0.1", "a.example", port4}), SECOND},
        {"the server name over IPv6", optionsJson({"::1", "a.example", port6, "::1"}), SECOND},
        {"no port: an empty answer", optionsJson({"127.0.0.1", "", -1}), EMPTY},
        {"neither address nor host: an empty answer", optionsJson({"", "", port4}), EMPTY},
        {"port 0 is no port", withMember(optionsJson({"127.0.0.1", "", -1}), "remotePort", "0"), EMPTY},
        {"port 70000 is no port", withMember(optionsJson({"127.0.0.1", "", -1}), "remotePort", "70000"), EMPTY},
        {"a host neither address nor name is ignored",
         withMember(optionsJson({"127.0.0.1", "", port4}), "remoteHost", "a..example"), LEAF},
        {"an address that does not parse is ignored",
         withMember(optionsJson({"", "", port4}), "remoteInAddress", "300.1.1.1"), EMPTY},
    };
    // The requests keep the order of the cases and the malformed one comes last, so answers[i]
    // belongs to cases[i] and answers.back() to the malformed request.
    std::vector<misctest::IpcRequest> requests;
    for (const Case &c : cases) requests.push_back({"miscProbeTls", "", c.options});
    // A whole store followed by one more byte: malformed, left unanswered.
    requests.push_back({"miscProbeTls", misctest::storePayloadHex(pb::adopt(pbStoreCreate()).get()) + "00", ""});
    // Requests of one session one after another: within its bound.
    std::vector<misctest::IpcAnswer> answers;
    // Eleven cases and the malformed request make twelve, sent as a batch of eight and one of
    // four. call() brings back a batch's answers before the next is sent, so its probes have left
    // the session. The 8 below has to match this step, or requests would be skipped or sent twice.
    for (size_t i = 0; i < requests.size(); i += MISC___PROBE_TLS_SESSION_MAX_PROBES) {
        std::vector<misctest::IpcRequest> part(requests.begin() + (long)i,
                                               requests.begin() + (long)std::min(requests.size(), i + 8));
        for (auto &a : client_->call(part)) answers.push_back(a);
    }
    ASSERT_EQ(answers.size(), requests.size());
    EXPECT_EQ(answers.back().outcome, "error");

    const std::string leaf = fileText(k.leaf), inter = fileText(k.intermediate), leaf2 = fileText(k.leaf2);
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        const auto &a = answers[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(a.outcome, "ok");
        switch (c.expect) {
        case EMPTY:
            EXPECT_TRUE(a.lines.empty()) << a.lines.size();
            break;
        case LEAF:
            EXPECT_EQ(pemUnder(a.lines, "peerCertificate/"), leaf);
            EXPECT_EQ(pemUnder(a.lines, "peerChain/0/"), leaf);
            EXPECT_EQ(pemUnder(a.lines, "peerChain/1/"), inter);
            // An empty text under the third entry shows that the chain ends after the
            // intermediate: the root is not reported, as the server did not send it.
            EXPECT_EQ(pemUnder(a.lines, "peerChain/2/"), "");
            break;
        case SECOND:
            // The same server and port give another certificate here, so the match proves that the
            // host was sent as the server name, even though the connection went to the given
            // address.
            EXPECT_EQ(pemUnder(a.lines, "peerCertificate/"), leaf2);
            EXPECT_EQ(pemUnder(a.lines, "peerChain/0/"), leaf2);
            break;
        case ERROR:
            break;
        }
    }
}

/* A listener that takes connections and never speaks, the client's handshake time-out as long as
   it can be: the probe ends at its time limit, answered with what it had. */
class SilentListener {
public:
    SilentListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname() reads this length as the size of the buffer, so it has to be set before
        // the call. The zeroed port in the address made bind() choose a free one, which
        // getsockname() then writes back in network byte order.
        socklen_t len = sizeof a;
        bind(fd_, (sockaddr *)&a, sizeof a);
        // The queue has to hold the connections of all probes waiting at once, eight in the
        // largest test here, because nothing takes them out.
        listen(fd_, 64);
        getsockname(fd_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { close(fd_); }
    PB_INT port() const { return port_; }

private:
    int fd_ = -1;
    PB_INT port_ = 0;
};

// With the handshake time-out this long, the probe's own time limit is what ends the wait.
constexpr PB_INT kForever = INT64_MAX;

TEST_F(MiscProbeTlsTest, SilentServerEndsAtTheTimeLimit)
{
    SilentListener silent;
    const PB_INT limit = 3000;
    misc___ProbeTlsSetTimeLimit(limit);
    // A steady clock, so that a change of the system time cannot shorten or stretch the measured
    // span.
    const auto start = std::chrono::steady_clock::now();
    const auto answers =
        client_->call({"miscProbeTls", "", optionsJson({"127.0.0.1", "", silent.port(), "127.0.0.1", kForever})});
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].outcome, "ok");
    EXPECT_TRUE(answers[0].lines.empty());
    // An immediate failure would give an empty "ok" answer as well; the elapsed time shows that
    // the probe really waited its 3000 ms. There is no upper bound, so a slow machine does not
    // fail the test.
    EXPECT_GE(took, limit);
}

/* Nine at once on one session: eight probes wait on the silent server, the ninth is left
   unanswered; once the eight ended, the session has its places back. */
TEST_F(MiscProbeTlsTest, NinthProbeOfASessionIsRefused)
{
    SilentListener silent;
    misc___ProbeTlsSetTimeLimit(3000);
    const std::string options = optionsJson({"127.0.0.1", "", silent.port(), "127.0.0.1", kForever});
    // All nine go out in one call, and the first eight stay open until the limit. Sent one by one,
    // each would have ended before the next began and the bound would not be reached.
    const auto answers = client_->call(std::vector<misctest::IpcRequest>(9, {"miscProbeTls", "", options}));
    ASSERT_EQ(answers.size(), 9u);
    int ok = 0, error = 0;
    for (const auto &a : answers) {
        ok += a.outcome == "ok";
        error += a.outcome == "error";
    }
    EXPECT_EQ(ok, 8);
    EXPECT_EQ(error, 1);
    // The counts alone would allow any of the nine to be the refused one; this pins it to the last
    // request sent.
    EXPECT_EQ(answers[8].outcome, "error");
    misc___ProbeTlsSetTimeLimit(0);
    // Without a port the probe has nothing to connect to and is answered "ok" with no lines. Were
    // the places still taken, the outcome would be "error", as for the ninth.
    const auto again = client_->call({"miscProbeTls", "", optionsJson({"127.0.0.1", "", -1})});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome, "ok");
}

/* A name through the stub DNS of the test's own namespaces (test/in/in_netns_run): the server on
   the documentation address the stub gives for d.example.test, put on lo there. */
class MiscProbeTlsNetnsTest : public indnsstub::StubDnsNetnsTest {
protected:
    static void SetUpTestSuite()
    {
        StubDnsNetnsTest::SetUpTestSuite();
        if (!skip_.empty()) return;
        // The start value matters: the low bits of -1 are not those of a normal exit, so
        // WIFEXITED(-1) is false. If no ip tool is found, or it cannot be started, the suite is
        // skipped instead of taking the address as added.
        int status = -1;
        for (const char *ip : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
            if (access(ip, X_OK) != 0) continue;
            const pid_t pid = indnsstub::spawn({ip, "addr", "add", "203.0.113.44/32", "dev", "lo"}, -1, -1);
            if (pid > 0) waitpid(pid, &status, 0);
            // The first path that can be executed decides; a failure of that tool is not tried
            // again with another.
            break;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            skip_ = "cannot put 203.0.113.44 on lo";
            return;
        }
        server_ = new misctest::IpcServer();
        if (server_->up()) client_ = new misctest::IpcClient(server_->port());
    }
    static void TearDownTestSuite()
    {
        delete client_;
        client_ = nullptr;
        delete server_;
        server_ = nullptr;
        StubDnsNetnsTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        StubDnsNetnsTest::SetUp();
        // A skip raised in the base class returns from the base's SetUp() alone. Without this
        // check the test would go on to the server pointer, which is null after a skipped set-up.
        if (IsSkipped()) return;
        ASSERT_TRUE(server_ && server_->up());
        ASSERT_TRUE(client_->connected());
    }
    static inline misctest::IpcServer *server_ = nullptr;
    static inline misctest::IpcClient *client_ = nullptr;
};

TEST_F(MiscProbeTlsNetnsTest, NameThroughTheStub)
{
    trtest::RecordingBackend trace;
    auto server = sServer("203.0.113.44");
    const PB_INT port = server->port();
    ASSERT_GT(port, 0) << server->output();
    // The host is the single target here, so the certificate can arrive just by way of a look-up.
    // A name without an address is still answered "ok", with no lines, and not as an error.
    const auto answers = client_->call({{"miscProbeTls", "", optionsJson({"", "d.example.test", port})},
                                        {"miscProbeTls", "", optionsJson({"", "missing.test", port})}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].outcome, "ok");
    EXPECT_EQ(pemUnder(answers[0].lines, "peerCertificate/"), fileText(pki().leaf))
        << ::testing::PrintToString(trtest::matching(trace.lines(), "ProbeTls"));
    EXPECT_EQ(answers[1].outcome, "ok");
    EXPECT_TRUE(answers[1].lines.empty());
    // Proves that the stub was asked. A resolver may repeat a question, so the count has a lower
    // bound and no exact value.
    EXPECT_GE(questions("A", "d.example.test"), 1);
}

std::string storeText(pbStore *store)
{
    std::string text;
    for (const std::string &line : misctest::storeLines(store)) text += line + "\n";
    return text;
}

/* Store, restore and store again give the same store; a value out of its rule is ignored. */
TEST(MiscProbeTlsOptionsTest, StoreAndRestore)
{
    // Ports are tried just outside both ends of the range, 0 and 65536, and as text that is no
    // number. "2001:DB8::1" is expected back in capitals: the address keeps its text as written.
    const struct {
        const char *member;
        const char *value;
        bool kept;
    } cases[] = {
        {"remotePort", "443", true},         {"remotePort", "0", false},
        {"remotePort", "65536", false},      {"remotePort", "x", false},
        {"remoteHost", "a.example", true},   {"remoteHost", "[2001:db8::1]", true},
        {"remoteHost", "192.0.2.1", true},   {"remoteHost", "a..example", false},
        {"remoteHost", "", false},
        {"remoteInAddress", "2001:DB8::1", true}, {"remoteInAddress", "192.0.2.300", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.member) + "=" + c.value);
        auto store = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(store.ptr(), c.member, -1, str(c.value).get());
        // Restoring skips a bad value and goes on, where the setter for the same option aborts
        // (see Misuse). An ignored value leaves the option unset, so its key is missing from the
        // store made next and the look-up gives null.
        auto options = pb::adopt(miscProbeTlsOptionsRestore(store.get()));
        auto stored = pb::adopt(miscProbeTlsOptionsStore(options.get(), PB_FALSE, PB_FALSE));
        auto value = pb::adopt(pbStoreValueCstr(stored.get(), c.member, -1));
        EXPECT_EQ(value ? pbtest::utf8(value.get()) : "(absent)", c.kept ? c.value : "(absent)");
        auto again = pb::adopt(miscProbeTlsOptionsRestore(stored.get()));
        // Both sides are stored in the same form, so a difference can come just from the second
        // restore. For an ignored value this compares two sets of options that both lack the
        // member.
        EXPECT_EQ(storeText(pb::adopt(miscProbeTlsOptionsStore(again.get(), PB_TRUE, PB_FALSE)).get()),
                  storeText(pb::adopt(miscProbeTlsOptionsStore(options.get(), PB_TRUE, PB_FALSE)).get()));
    }
}

TEST(MiscProbeTlsOptionsDeathTest, Misuse)
{
    auto options = pb::adopt(miscProbeTlsOptionsCreate());
    const std::string file = "source/misc/probe_tls/misc_probe_tls_options";
    // Each statement runs in a child process that aborts, so the options here stay as they were
    // and serve the next check. The report must name the source file and the text of the condition
    // that failed.
    EXPECT_DEATH(miscProbeTlsOptionsSetRemotePort(options.ptr(), 0), pbtest::abortReport(file, "IN_TCP_PORT_OK( port )"));
    EXPECT_DEATH(miscProbeTlsOptionsSetRemoteHost(options.ptr(), str("a..example").get()),
                 pbtest::abortReport(file, "misc___ProbeTlsOptionsRemoteHostOk( host )"));
    EXPECT_DEATH(miscProbeTlsOptionsSetInOptions(options.ptr(), nullptr), pbtest::abortReport(file, "inOptions"));
    EXPECT_DEATH(miscProbeTlsOptionsSetRemoteInAddress(options.ptr(), nullptr), pbtest::abortReport(file, "ina"));
}

}  // namespace

}  // namespace misc_probe_tls_test

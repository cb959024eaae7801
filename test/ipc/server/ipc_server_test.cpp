/* The IPC server against a client written apart (python, socket and ssl, ipc_server_client.py):
   a server made by the configuration over TLS with a pinned client certificate and over plain TCP
   on loopback, test functions that answer at once, later, never or keep the request; the wire
   vectors, the session's edge cases, the clients it refuses, bad clients beside good ones, a port
   change, the bounds a client that never reads meets, and the module's built-in functions as the
   client decodes them. */
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "cry/x509stack/cry_x509_system_internal.h"
#include "cs/config/cs_config.h"
#include "cs/object/cs_object_table.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_items.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_channel_proposal.h"
#include "in/tcp/in_tcp_flags.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/support/ins_tls_transfer_test_support.h"
#include "ipc/ipc_test_support.h"
#include "ipc/function/ipc_function.h"
#include "ipc/function/ipc_function_table.h"
#include "ipc/ipc_module_private.h"
#include "pb/runtime/pb_component.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_runtime_version.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/server/ipc_server_private.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/server/ipc_server_session.h"
#include "ipc/server/ipc_server_session_private.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_sessions_internal.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_other_user_dir.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_backend.h"

namespace ipc_server_test {

/* Defined by the sanitizer runtimes only. */
extern "C" size_t __sanitizer_get_current_allocated_bytes(void) __attribute__((weak));

namespace {

using crytest::str;

std::string sourcePath(const std::string &rel)
{
    const char *root = getenv("ZN_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

/* Self-signed credentials made by openssl: the server's, the pinned client's, another client's,
   one pinned but expired, and a CA with a client it signed. */
struct Credentials {
    std::string serverCert, serverKey, clientCert, clientKey, otherCert, otherKey, expiredCert, expiredKey, caCert,
        caClientCert, caClientKey;
};

/* The shared server's credentials and the expired pinned one, beside a CA of this suite's own and
   a client it signed (the pinned client's subject). */
Credentials makeCredentials()
{
    const ipctest::TlsCredentials &tls = ipctest::tlsCredentials();
    const ipctest::ExpiredCredentials &expired = ipctest::expiredCredentials();
    Credentials c{tls.serverCert, tls.serverKey, tls.clientCert, tls.clientKey, tls.strangerCert, tls.strangerKey,
                  expired.cert,   expired.key,   "",             "",            ""};
    crytest::Pki pki("ipc_server");
    const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    const std::string caKey = pki.key("ca", ec);
    c.caCert = pki.selfSigned("ca-cert", caKey, "/CN=ipc test CA",
                              "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign");
    c.caClientKey = pki.key("ca-client", ec);
    c.caClientCert = pki.signedBy("ca-client-cert", c.caClientKey, "/CN=ipc test client", c.caCert, caKey, "7");
    return c;
}

const Credentials &credentials()
{
    static const Credentials made = makeCredentials();
    return made;
}

using ipctest::freePort;

/* The test functions, registered for the whole suite. */
/* The payload of ipc___TestLarge's answers. */
constexpr size_t kLargeAnswer = 64 * 1024;

struct Functions {
    std::atomic<int> calls{0};
    // Echoes answered so far, and the count a later answer waits to see passed.
    std::atomic<int> echoed{0}, echoedBeforeLater{0};
    std::mutex lock;
    std::vector<pb::Ref<ipcServerRequest>> kept;
    std::vector<std::thread> laterAnswers;
    std::vector<pb::Ref<ipcFunction>> handles;
    std::vector<pb::Ref<ipcServerSession>> sessions;

    static Functions &get()
    {
        static Functions f;
        return f;
    }
    static void echo(pbObj *, ipcServerRequest *req)
    {
        get().calls++;
        ipcServerRequestRespond(req, PB_TRUE, pb::adopt(ipcServerRequestPayload(req)).get());
        get().echoed++;
    }
    static void fail(pbObj *, ipcServerRequest *req)
    {
        get().calls++;
        ipcServerRequestRespond(req, PB_FALSE, nullptr);
    }
    /* Answers each request with a new 64 KiB payload: small requests, large answers. */
    static void large(pbObj *, ipcServerRequest *req)
    {
        get().calls++;
        const std::string bytes(kLargeAnswer, 'L');
        auto payload = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
        ipcServerRequestRespond(req, PB_TRUE, payload.get());
    }
    static void never(pbObj *, ipcServerRequest *) { get().calls++; }
    static void keep(pbObj *, ipcServerRequest *req)
    {
        Functions &f = get();
        f.calls++;
        std::lock_guard<std::mutex> guard(f.lock);
        f.kept.push_back(pb::retain(req));
    }
    /* Keeps the session, stores a key twice, queues a notify during the call and echoes. */
    static void session(pbObj *, ipcServerRequest *req)
    {
        Functions &f = get();
        f.calls++;
        auto sess = pb::adopt(ipcServerRequestSession(req));
        auto key = pb::adopt(pbStringCreateFromCstr("ipcTestKey", -1));
        ipcServerSessionSetKey(sess.get(), pbStringObj(key.get()), pbStringObj(str("first").get()));
        ipcServerSessionSetKey(sess.get(), pbStringObj(key.get()), pbStringObj(str("second").get()));
        ipcServerSessionSendNotify(sess.get(), str8("0123456789ABCDEF0123456789ABCDEF").get(),
                                   str8("ab").get());
        {
            std::lock_guard<std::mutex> guard(f.lock);
            f.sessions.push_back(sess);
        }
        ipcServerRequestRespond(req, PB_TRUE, pb::adopt(ipcServerRequestPayload(req)).get());
    }
    static pb::Ref<pbBuffer> str8(const char *text)
    {
        auto buf = pb::adopt(pbBufferCreate());
        pbBufferAppendBytes(buf.ptr(), (const uint8_t *)text, (PB_INT)strlen(text));
        return buf;
    }
    static void later(pbObj *, ipcServerRequest *req)
    {
        Functions &f = get();
        f.calls++;
        std::lock_guard<std::mutex> guard(f.lock);
        // It answers once an echo that came after it was answered: a pause could end before a
        // slow server or client got the echo out.
        f.laterAnswers.emplace_back([held = pb::retain(req)]() mutable {
            EXPECT_TRUE(pbtest::waitFor([] { return get().echoed > get().echoedBeforeLater; }, "an echo answered"));
            ipcServerRequestRespond(held.get(), PB_TRUE, pb::adopt(ipcServerRequestPayload(held.get())).get());
        });
    }
    void registerAll()
    {
        handles.push_back(pb::adopt(ipcFunctionCreateCstr("ipc___TestEcho", -1, echo, nullptr)));
        handles.push_back(pb::adopt(ipcFunctionCreateCstr("ipc___TestFail", -1, fail, nullptr)));
        handles.push_back(pb::adopt(ipcFunctionCreateCstr("ipc___TestNever", -1, never, nullptr)));
        handles.push_back(pb::adopt(ipcFunctionCreateCstr("ipc___TestKeep", -1, keep, nullptr)));
        handles.push_back(pb::adopt(ipcFunctionCreateCstr("ipc___TestLater", -1, later, nullptr)));
        handles.push_back(pb::adopt(ipcFunctionCreateCstr("ipc___TestSession", -1, session, nullptr)));
        handles.push_back(pb::adopt(ipcFunctionCreateCstr("ipc___TestLarge", -1, large, nullptr)));
    }
    /* Releasing the kept requests answers them with errors. */
    size_t releaseKept()
    {
        std::vector<pb::Ref<ipcServerRequest>> taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            taken.swap(kept);
        }
        return taken.size();
    }
    void joinLater()
    {
        std::vector<std::thread> taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            taken.swap(laterAnswers);
        }
        for (auto &t : taken) t.join();
    }
    /* The sessions kept so far, taken. */
    std::vector<pb::Ref<ipcServerSession>> takeSessions()
    {
        std::vector<pb::Ref<ipcServerSession>> taken;
        std::lock_guard<std::mutex> guard(lock);
        taken.swap(sessions);
        return taken;
    }
    void clear()
    {
        joinLater();
        releaseKept();
        takeSessions();
        handles.clear();
    }
};

using ServerSetup = ipctest::TlsServerSetup;
using ipctest::tlsServerStatusUp;

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Functions::get().registerAll(); }
    static void TearDownTestSuite() { Functions::get().clear(); }

    void TearDown() override
    {
        Functions::get().joinLater();
        Functions::get().releaseKept();
        Functions::get().takeSessions();
        csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
    }

    /* Applies the setup to a new server; whether it came up (waiting briefly when it should not).
       A server already configured would take the setup as new options and report up from its
       old listener until its process has applied them: it leaves first. A session it accepted
       may keep its listener open, so the new one gets a free port unless the setup names one. */
    bool configure(ServerSetup s, bool expectUp = true)
    {
        if (server()) {
            csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
            if (!pbtest::waitFor([this] { return !server(); }, "the earlier IPC server to leave the configuration"))
                return false;
        }
        if (!s.port) s.port = freePort();
        setup_ = s;
        csConfigSetConfig(ipctest::tlsServerConfig(s).get());
        // Down is judged over a while: the server runs again as its components come up, and a
        // run that found no listener says nothing of the runs those updates still bring.
        return waitUp(expectUp ? pbtest::waitBoundMs : 1500);
    }

    /* The server's runs that found no listener and scheduled their retry, as its trace says. */
    static size_t retries(const trtest::RecordingBackend &trace)
    {
        const auto lines = trace.lines();
        return (size_t)std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("[ipc___ServerImpProcessFunc()] Starting timer") != std::string::npos;
        });
    }

    /* Whether a run of the server after the first `before` retries found it down: it waits for
       that run (or the server up). */
    bool ranDown(const trtest::RecordingBackend &trace, size_t before)
    {
        const bool ran = pbtest::waitFor([&] { return retries(trace) > before || ipctest::tlsServerUp(); },
                                         "a run of the server that scheduled its retry");
        return ran && !ipctest::tlsServerUp();
    }

    pb::Ref<ipcServer> server() { return ipctest::tlsServerObject(); }

    /* Whether the server came up within ms. */
    bool waitUp(int ms)
    {
        for (const PB_INT end = pb___Timestamp() + ms; pb___Timestamp() < end;) {
            auto s = server();
            if (ipctest::tlsServerUp()) return true;
            auto fired = pb::adopt(pbSignalCreate());
            auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
            if (s) ipcServerUpdateAddSignalable(s.get(), signalable.get());
            pbSignalWaitTimed(fired.get(), 20);
            if (s) ipcServerUpdateDelSignalable(s.get(), signalable.get());
        }
        return false;
    }

    /* The client's argument vector; cert "" connects without a certificate. */
    std::vector<std::string> clientArgv(const std::vector<std::string> &actions, PB_INT port = 0,
                                        const std::string &cert = "pinned", const std::string &key = "")
    {
        const Credentials &c = credentials();
        std::vector<std::string> argv = {"/usr/bin/python3", sourcePath("test/ipc/server/ipc_server_client.py"),
                                         "127.0.0.1", std::to_string(port ? port : setup_.port)};
        if (setup_.transport == IPC_TRANSPORT_TLS) {
            if (cert.empty())
                argv.push_back("--tls-anonymous");
            else if (cert == "pinned")
                argv.insert(argv.end(), {"--tls", c.clientCert, c.clientKey});
            else
                argv.insert(argv.end(), {"--tls", cert, key});
        }
        argv.insert(argv.end(), actions.begin(), actions.end());
        return argv;
    }

    /* Runs the client to its end; its output. */
    std::string run(const std::vector<std::string> &argv)
    {
        instest::Child child(argv, instlstest::kOutputOnly);
        return child.rest(120000);
    }

    ServerSetup setup_;
};

const PB_INT kTransports[] = {IPC_TRANSPORT_TLS, IPC_TRANSPORT_TCP};

std::string ipctestHex(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::string transportName(PB_INT t) { return t == IPC_TRANSPORT_TLS ? "TLS" : "TCP"; }

/* The wire vectors and the session's edge cases, over both transports: each case is what the
   client sends and what it reads back, ending with whether the server closed the connection. */
TEST_F(ServerTest, VectorsAndEdgeCases)
{
    struct Case {
        const char *what;
        std::vector<std::string> actions;
        std::string expected;
    };
    const Case cases[] = {
        {"response 300, empty payload", {"req:300:ipc___TestEcho:", "read:1"}, "frame 01050202012c00\n"},
        {"error response 5 for an unregistered name, then the next served",
         {"req:5:ipcNoSuchFunction:", "req:1:ipc___TestEcho:61", "read:2"},
         "frame 0103030105\nframe 0106020101010161\n"},
        {"a frame with a length of two bytes reads like the short one",
         {"send:020006" "010001016100", "read:1"}, "frame 01020300\n"},
        {"no answer and not kept: an error response", {"req:7:ipc___TestNever:", "read:1"}, "frame 0103030107\n"},
        {"success false: an error response", {"req:-1:ipc___TestFail:", "read:1"}, "frame 0103038101\n"},
        {"answers at once leave in request order",
         {"req:1:ipc___TestEcho:", "req:2:ipc___TestEcho:", "read:2"}, "frame 010402010100\nframe 010402010200\n"},
        {"a later answer is overtaken",
         {"req:1:ipc___TestLater:", "req:2:ipc___TestEcho:", "read:2"}, "frame 010402010200\nframe 010402010100\n"},
        {"a response from the client ends the session", {"send:010402010100", "closed"}, "closed\n"},
        {"an error response from the client", {"send:0103030101", "closed"}, "closed\n"},
        {"an empty frame", {"send:00", "closed"}, "closed\n"},
        {"a single underscore", {"req:1:ipc_x:", "closed"}, "closed\n"},
    };
    for (PB_INT transport : kTransports) {
        ServerSetup s;
        s.transport = transport;
        ASSERT_TRUE(configure(s)) << transportName(transport);
        for (const Case &c : cases) {
            Functions::get().echoedBeforeLater = Functions::get().echoed.load();
            const std::string out = run(clientArgv(c.actions));
            const std::string want = "connected\n" + c.expected + "done\n";
            EXPECT_EQ(out, want) << transportName(transport) << ": " << c.what;
        }
    }
}

/* A module's rows: each registered while the holder lives, a payload that is not its row's shape
   answered with the error response before the handler runs, a store answered encoded. */
void rowStoreEcho(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *payload)
{
    ipc___FunctionRespondStore(req, payload->store);
}

void rowNone(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *payload)
{
    EXPECT_EQ(payload->store, nullptr);
    ipcServerRequestRespond(req, PB_TRUE, nullptr);
}

constexpr ipc___FunctionRow kTestRows[] = {
    {"ipc___TestRowNone", IPC___FUNCTION_PAYLOAD_NONE, rowNone},
    {"ipc___TestRowStore", IPC___FUNCTION_PAYLOAD_STORE, rowStoreEcho},
};

TEST_F(ServerTest, FunctionRows)
{
    auto registered = [](const char *name) {
        return ipcFunctionTableHasFunction(pb::adopt(pbStringCreateFromCstr(name, -1)).get()) != PB_FALSE;
    };
    auto rows = pb::adopt(ipc::functionRowsCreate(kTestRows));
    EXPECT_TRUE(registered("ipc___TestRowNone") && registered("ipc___TestRowStore"));
    ASSERT_TRUE(configure(ServerSetup{}));
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "k", -1, pb::adopt(pbStringCreateFromCstr("v", -1)).get());
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(enc.get(), store.get());
    std::string storeHex = ipctest::hex(pb::adopt(pbEncoderBuffer(enc.get())).get());
    storeHex.erase(std::remove(storeHex.begin(), storeHex.end(), ' '), storeHex.end());
    const std::string refused = "connected\nframe 0103030101\ndone\n";
    struct Case {
        const char *what;
        std::string request;
        std::string expected;
    } cases[] = {
        {"no payload", "req:1:ipc___TestRowNone:", "connected\nframe 010402010100\ndone\n"},
        {"a byte where none belongs", "req:1:ipc___TestRowNone:00", refused},
        {"a store, echoed", "req:1:ipc___TestRowStore:" + storeHex, ""},
        {"no store", "req:1:ipc___TestRowStore:", refused},
        {"a byte after the store", "req:1:ipc___TestRowStore:" + storeHex + "00", refused},
        {"garbage", "req:1:ipc___TestRowStore:ffff", refused},
    };
    for (const Case &c : cases) {
        const std::string out = run(clientArgv({c.request, "read:1"}));
        if (!c.expected.empty()) {
            EXPECT_EQ(out, c.expected) << c.what;
            continue;
        }
        // A success whose payload is the encoded store.
        EXPECT_EQ(out.rfind("connected\nframe 01", 0), 0u) << c.what << ": " << out;
        EXPECT_NE(out.find(storeHex + "\n"), std::string::npos) << c.what << ": " << storeHex << " in " << out;
    }
    rows.reset();
    EXPECT_FALSE(registered("ipc___TestRowNone") || registered("ipc___TestRowStore"));
}

/* Whether the module's component is built (its hooks linked). */
bool componentBuilt(const char *name)
{
    PB_BOOL present = PB_FALSE;
    for (PB_INT step = 0; const char *at = ipc___ModuleComponent(pb::Component::kStartup, step, &present); step++)
        if (!strcmp(at, name)) return present != PB_FALSE;
    return false;
}

/* The four built-in functions as the client decodes them, with the module loaded alone: the
   runtime's version, the table's names in code-point order, the identifier of the options the
   session was accepted with, and the time within the call; a payload byte gets no answer. */
TEST_F(ServerTest, BuiltinFunctions)
{
    std::string names;
    for (const char *name : {"ipcAccessProbe", "ipcControlRequest", "ipcControlSetNotify", "ipcControlStart",
                             "ipcControlState", "ipcControlStop", "ipcControlTerminate", "ipcFunctionTable",
                             "ipcIdentifier", "ipcTime", "ipcVersion"})
        if (strcmp(name, "ipcAccessProbe") || componentBuilt("AccessProbeIpc")) names += (names.empty() ? "" : ",") + std::string(name);
    // The suite's own functions sort in between: "_" lies between the capitals and the lower case.
    auto listed = pb::adopt(ipcFunctionTableFunctionNamesVector());
    const std::string version =
        "version " + pbtest::textOf(pbRuntimeVersionProductName()) + "|" +
        pbtest::textOf(pbRuntimeVersionProductFriendlyName()) + "|" +
        std::to_string(pbRuntimeVersionProductVersionMajor()) + "|" +
        std::to_string(pbRuntimeVersionProductVersionMinor()) + "|" +
        std::to_string(pbRuntimeVersionProductVersionRelease()) + "|" +
        std::to_string(pbModuleVersionCompatibility(pb::adopt(pbModuleVersion(pbModule())).get()));

    for (const char *identifier : {"", "ipc test server"}) {
        SCOPED_TRACE(identifier);
        ServerSetup s;
        s.identifier = identifier;
        ASSERT_TRUE(configure(s));
        const PB_INT before = pb___Timestamp();
        const std::string out = run(clientArgv({"builtin:ipcVersion", "builtin:ipcFunctionTable",
                                                "builtin:ipcIdentifier", "builtin:ipcTime",
                                                "req:7:ipcTime:00", "req:8:ipcVersion:00", "read:2"}));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out, m, std::regex("connected\n(version [^\n]*)\nfunctions (\\d+) ([^\n]*)\n"
                                                        "identifier ([^\n]*)\ntime ok (-?\\d+) (\\d+)\n"
                                                        "frame 0103030107\nframe 0103030108\ndone\n")))
            << out;
        EXPECT_EQ(m[1].str(), version);
        std::string own;
        std::vector<std::string> all;
        for (size_t at = 0, end; at <= m[3].str().size(); at = end + 1) {
            end = m[3].str().find(',', at);
            if (end == std::string::npos) end = m[3].str().size();
            all.push_back(m[3].str().substr(at, end - at));
        }
        EXPECT_EQ(std::to_string(all.size()), m[2].str());
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << m[3];
        for (const std::string &name : all)
            if (name.rfind("ipc___Test", 0) != 0) own += (own.empty() ? "" : ",") + name;
        EXPECT_EQ(own, names);
        EXPECT_EQ(all.size(), (size_t)pbVectorLength(listed.get()));
        EXPECT_EQ(m[4].str(), *identifier ? identifier : "-");
        EXPECT_EQ(atoll(m[5].str().c_str()), pbTimezoneUtcOffset());
        EXPECT_GE(atoll(m[6].str().c_str()), before);
        EXPECT_LE(atoll(m[6].str().c_str()), pb___Timestamp());
    }
}

/* Clients the server must not serve: no handler runs and the connection ends. */
TEST_F(ServerTest, RefusedClients)
{
    const Credentials &c = credentials();
    const std::string bundle = credentials().caCert;
    struct Case {
        const char *what;
        ServerSetup setup;
        std::string cert, key; /* "" without certificate, "pinned" */
        bool listening;
        bool sClientToo = false; /* openssl s_client without -cert on the same server */
    };
    ServerSetup system;
    system.trustMode = CRY_X509_STACK_TRUST_MODE_SYSTEM;
    ServerSetup noRequest, noDemand, noValidate;
    noRequest.certificateFlags = 16 | 1;
    noDemand.certificateFlags = 16 | 2;
    noValidate.certificateFlags = 16 | 4;
    ServerSetup expired;
    expired.trusted = c.expiredCert;
    const Case cases[] = {
        {"no certificate", {}, "", "", true, true},
        {"another self-signed certificate", {}, c.otherCert, c.otherKey, true},
        {"the pinned one expired", expired, c.expiredCert, c.expiredKey, true},
        {"a CA trusted by the system trust only", system, c.caClientCert, c.caClientKey, true},
        {"certificate flag 1", noRequest, "pinned", "", false},
        {"certificate flag 2", noDemand, "pinned", "", false},
        {"certificate flag 4", noValidate, "pinned", "", false},
    };
    cry___X509SystemDbgSetBundlePath(str(bundle).get());
    cry___X509SystemTrustedCertificatesReload();
    for (const Case &k : cases) {
        ServerSetup s = k.setup;
        s.port = 0;
        setup_ = ServerSetup{};
        ASSERT_EQ(configure(s, k.listening), k.listening) << k.what;
        if (!k.listening) EXPECT_FALSE(tlsServerStatusUp(server().get())) << k.what;
        const int before = Functions::get().calls;
        const std::string out = run(clientArgv({"req:1:ipc___TestEcho:", "closed"}, 0, k.cert, k.key));
        EXPECT_TRUE(out.find("closed\n") != std::string::npos || out.find("refused") == 0 ||
                    out.find("Error") != std::string::npos)
            << k.what << ": " << out;
        EXPECT_EQ(out.find("frame"), std::string::npos) << k.what << ": " << out;
        EXPECT_EQ(Functions::get().calls, before) << k.what;
        if (k.sClientToo) {
            // The request goes out once its side of the handshake is done; -quiet waits for the
            // server to end the connection instead of ending at the end of the input.
            const std::string target = "127.0.0.1:" + std::to_string(setup_.port);
            instest::Child sClient({"openssl", "s_client", "-quiet", "-connect", target}, instest::ChildIo{});
            sClient.write(ipctest::frame(ipctest::bytes("01 01 01 01 0e") + "ipc___TestEcho" + ipctest::bytes("00")));
            sClient.closeInput();
            EXPECT_NE(sClient.wait(120000), -1) << k.what << ": s_client still connected";
            EXPECT_EQ(sClient.output().find(ipctest::bytes("01 04 02 01 01 00")), std::string::npos)
                << k.what << ": s_client was answered";
            EXPECT_EQ(Functions::get().calls, before) << k.what << ": s_client";
        }
        csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
    }
    cry___X509SystemDbgSetBundlePath(nullptr);
    cry___X509SystemTrustedCertificatesReload();
}

/* Sixteen clients with bad input beside four that pipeline valid requests: every bad session
   ends alone, the good ones get every answer, and the server stays up. */
TEST_F(ServerTest, BadClientsBesideGoodOnes)
{
    ASSERT_TRUE(configure(ServerSetup{}));
    const std::vector<std::string> bad = {
        "send:09",
        "send:81",
        "send:088000000000000000",
        "send:0402625a00",                               /* the maximum frame size reached */
        "send:00",                                       /* empty */
        "send:010100",                                   /* type 0 */
        "send:010102",                                   /* type 2 */
        "send:010103",                                   /* type 3 */
        "send:010104",                                   /* type 4 */
        "send:010105",                                   /* type 5 */
        "send:0107010001016100" "00",                    /* a trailing byte */
        "send:0108010001034970630" "0",                  /* "Ipc" */
        "req:1:ipc_x:",                                  /* a single underscore */
        "req:1:ipc___x:",                                /* lower case after the marker */
        "send:0108010001019100000" "0",                  /* a code point past the range */
        "send:0110010005",                               /* truncated */
    };
    std::vector<std::unique_ptr<instest::Child>> clients;
    for (size_t i = 0; i < bad.size(); i++) {
        // The truncated frame ends when its client closes; the others the server closes.
        const std::string last = i + 1 == bad.size() ? "close" : "closed";
        clients.push_back(
            std::make_unique<instest::Child>(clientArgv({bad[i], last}), instlstest::kOutputOnly));
    }
    std::vector<std::unique_ptr<instest::Child>> good;
    for (int i = 0; i < 4; i++)
        good.push_back(std::make_unique<instest::Child>(clientArgv({"pipeline:200:ipc___TestEcho"}),
                                                        instlstest::kOutputOnly));
    for (size_t i = 0; i < clients.size(); i++) {
        const std::string out = clients[i]->rest(120000);
        EXPECT_EQ(out, i + 1 == clients.size() ? "connected\ndone\n" : "connected\nclosed\ndone\n") << bad[i];
    }
    for (auto &g : good) EXPECT_EQ(g->rest(120000), "connected\npipeline ok\ndone\n");
    EXPECT_TRUE(tlsServerStatusUp(server().get()));
}

/* A new port moves the listener at once: B answers, A refuses, and a session A accepted stays. */
TEST_F(ServerTest, PortChange)
{
    for (PB_INT transport : kTransports) {
        ServerSetup a;
        a.transport = transport;
        a.port = freePort();
        setup_ = a;
        ASSERT_TRUE(configure(a)) << transportName(transport);
        instest::Child old(clientArgv({"req:1:ipc___TestEcho:", "read:1", "wait:3000", "req:2:ipc___TestEcho:",
                                       "read:1"}),
                           instlstest::kOutputOnly);
        EXPECT_EQ(old.line(60000), "connected");
        EXPECT_EQ(old.line(60000), "frame 010402010100");
        ServerSetup b = a;
        b.port = freePort();
        csConfigSetConfig(ipctest::tlsServerConfig(b).get());
        const PB_INT end = pb___Timestamp() + 20000;
        std::string onB;
        while (pb___Timestamp() < end) {
            setup_ = b;
            onB = run(clientArgv({"req:3:ipc___TestEcho:", "read:1"}));
            if (onB.find("frame") != std::string::npos) break;
        }
        EXPECT_EQ(onB, "connected\nframe 010402010300\ndone\n") << transportName(transport);
        const std::string onA = run(clientArgv({"req:4:ipc___TestEcho:", "read:1"}, a.port));
        EXPECT_EQ(onA.rfind("refused", 0), 0u) << transportName(transport) << ": " << onA;
        EXPECT_EQ(old.rest(60000), "frame 010402010200\ndone\n") << transportName(transport);
        csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
        setup_ = ServerSetup{};
    }
}

/* A client that sends 64 KiB echoes and never reads holds the server to a bound, then gets every
   answer in order; one that sends 1000 requests to a function that keeps them reaches it 256
   times until answers flow. */
TEST_F(ServerTest, BoundedQueues)
{
    ServerSetup s;
    s.transport = IPC_TRANSPORT_TCP;
    ASSERT_TRUE(configure(s));
    instest::Child flood(clientArgv({"flood:65536:1073741824"}), instlstest::kOutputOnly);
    EXPECT_EQ(flood.line(60000), "connected");
    const std::string pushed = flood.line(120000);
    ASSERT_EQ(pushed.rfind("pushed ", 0), 0u) << pushed;
    // The session's 4 MiB, the channel's receive queue and the kernel's buffers on both sides.
    EXPECT_LT(atoll(pushed.c_str() + 7), 64ll << 20) << pushed;
    EXPECT_EQ(flood.rest(600000), "flood ok\ndone\n");

    Functions &f = Functions::get();
    const int before = f.calls;
    trtest::RecordingBackend trace;
    instest::Child keep(clientArgv({"keep:1000:ipc___TestKeep", "wait:60000"}), instlstest::kOutputOnly);
    EXPECT_EQ(keep.line(60000), "connected");
    EXPECT_EQ(keep.line(60000), "answers 0");
    // Counted once the session stopped reading and the calls it took are all made: the client's
    // two quiet seconds may pass before a slow server got that far.
    EXPECT_TRUE(pbtest::waitFor(
        [&] { return !trtest::matching(trace.lines(), "outstanding requests at their bound").empty(); },
        "the session at its bound"));
    EXPECT_TRUE(pbtest::waitFor([&] { return f.calls - before >= 256; }, "256 calls"));
    EXPECT_EQ(f.calls - before, 256);
    // Each release answers (with errors) and lets the next ones in, until all 1000 came.
    for (const PB_INT end = pb___Timestamp() + 60000; f.calls - before < 1000 && pb___Timestamp() < end;) {
        f.releaseKept();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(f.calls - before, 1000);
    f.releaseKept();
}

/* The links to the newest stream at index, each as "<source index> <flags>": a start at the index
   begins them afresh, since an ended stream's index is taken again. */
std::vector<std::string> linksTo(const std::vector<std::string> &lines, const std::string &index)
{
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string kind, src, srcAnnotation, dest, destAnnotation, flags;
        in >> kind >> src >> srcAnnotation >> dest >> destAnnotation >> flags;
        if (kind == "streamStart" && src == index) out.clear();
        if (kind == "setLink" && dest == index) out.push_back(src + " " + flags);
    }
    return out;
}

/* A request's trace stream comes with the first trace a backend takes: one made while no backend
   listens has none (a backend registered later replays none), and gets it, linked from its
   session, at its first trace after; one made while a backend listens has it at once. */
TEST_F(ServerTest, ARequestHasATraceStreamOnlyWhileTraced)
{
    ServerSetup s;
    s.transport = IPC_TRANSPORT_TCP;
    ASSERT_TRUE(configure(s));
    Functions &f = Functions::get();
    for (bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "traced from the start" : "traced from a later backend");
        std::optional<trtest::RecordingBackend> early;
        if (listening) early.emplace();
        const int before = f.calls;
        instest::Child keep(clientArgv({"keep:1:ipc___TestKeep", "read:1", "close"}), instlstest::kOutputOnly);
        EXPECT_EQ(keep.line(60000), "connected");
        ASSERT_TRUE(pbtest::waitFor([&] { return f.calls - before == 1; }, "the call"));
        trtest::RecordingBackend late;
        const std::string session = trtest::newestStream(late.lines(), "IPC_SERVER_SESSION").index;
        ASSERT_FALSE(session.empty());
        EXPECT_EQ(trtest::newestStream(late.lines(), "IPC_SERVER_REQUEST").index.empty(), !listening);
        if (early) {
            const trtest::StreamLines made = trtest::newestStream(early->lines(), "IPC_SERVER_REQUEST");
            EXPECT_EQ(trtest::matching(made.lines, "[ipc___ServerRequestCreate()] function: ipc___TestKeep").size(), 1u);
            EXPECT_EQ(linksTo(early->lines(), made.index).size(), 1u);
        }
        // Released once the client stopped waiting for answers, so its error response is read.
        EXPECT_EQ(keep.line(60000), "answers 0");
        EXPECT_EQ(f.releaseKept(), 1u);
        EXPECT_EQ(keep.rest(60000), "frame 01020300\ndone\n");
        const trtest::StreamLines request = trtest::newestStream(late.lines(), "IPC_SERVER_REQUEST");
        ASSERT_FALSE(request.index.empty());
        EXPECT_EQ(trtest::matching(request.lines, "ipcServerRequestResponded(): false").size(), 1u);
        const std::vector<std::string> links = linksTo(late.lines(), request.index);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].substr(0, links[0].find(' ')), session);
    }
}

/* Bytes the program holds from the allocator: the sanitizer's count where it runs, else glibc's. */
size_t heapBytes()
{
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/* A client that pipelines small requests with large answers and never reads holds the server
   to the answer bound over either transport: over TLS the TLS channel takes only a few records
   while TCP is full, so what waits stays in the session's count. The heap holds little more than
   the bound, a client beside it is served, and once it reads it gets every answer in order. */
TEST_F(ServerTest, AClientThatNeverReadsHoldsTheServerToTheAnswerBound)
{
    constexpr size_t kMiB = 1 << 20;
    constexpr int kRequests = 1024; // 64 MiB of answers
    for (PB_INT transport : kTransports) {
        SCOPED_TRACE(transportName(transport));
        trtest::RecordingBackend trace(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
        ServerSetup s;
        s.transport = transport;
        ASSERT_TRUE(configure(s));
        EXPECT_EQ(run(clientArgv({"req:1:ipc___TestEcho:", "read:1"})), "connected\nframe 010402010100\ndone\n");
        const size_t idle = heapBytes();
        const int callsBefore = Functions::get().calls;
        instest::Child greedy(clientArgv({"pipe:" + std::to_string(kRequests) + ":ipc___TestLarge", "await",
                                          "drain:" + std::to_string(kRequests)}),
                              {.input = "", .errorsToo = false});
        EXPECT_EQ(greedy.line(60000), "connected");
        EXPECT_EQ(greedy.line(60000), "written");
        EXPECT_TRUE(pbtest::waitFor(
            [&] { return !trtest::matching(trace.lines(), "answer backlog at its bound").empty(); },
            "the session at its bound"));
        // Held there: however long it waits, no more requests reach their function than answers
        // fill the bound and the sockets' buffers (16 MiB at most on loopback) while nobody reads.
        const int allowed = (int)((IPC___SERVER_SESSION_SEND_BACKLOG_MAX + (16 << 20)) / (PB_INT)kLargeAnswer) + 1;
        EXPECT_FALSE(pbtest::waitFor([&] { return Functions::get().calls - callsBefore > allowed; },
                                     "a request past the bound", 2000));
        const size_t held = heapBytes();
        // The bound and one answer past it, the few records of the TLS channel, and a fixed margin
        // for what the rest of the program does meanwhile.
        EXPECT_LT(held, idle + 4 * kMiB + 4 * kMiB) << "idle " << idle << ", held " << held;
        EXPECT_EQ(run(clientArgv({"pipeline:64:ipc___TestEcho"})), "connected\npipeline ok\ndone\n");
        greedy.write("go\n");
        EXPECT_EQ(greedy.rest(300000), "drained " + std::to_string(kRequests) + " in order\ndone\n");
    }
}

/* When the last of a burst of sessions has gone the heap is trimmed, also when no TLS channel
   was among them. */
TEST_F(ServerTest, TheLastOfManySessionsTrimsTheHeap)
{
    ServerSetup s;
    s.transport = IPC_TRANSPORT_TCP;
    ASSERT_TRUE(configure(s));
    ASSERT_TRUE(pbtest::waitFor([] { return pb___RuntimeSessionsLive() == 0; }, "no session left"));
    const PB_INT before = pb___RuntimeSessionsTrims();
    for (PB_INT i = 0; i < PB___RUNTIME_SESSIONS_TRIM_AFTER; i++) {
        EXPECT_EQ(run(clientArgv({"req:1:ipc___TestEcho:", "read:1"})), "connected\nframe 010402010100\ndone\n");
        // Each session goes before the next comes, so only the sessions' count can tell the burst.
        ASSERT_TRUE(pbtest::waitFor([] { return pb___RuntimeSessionsLive() == 0; }, "the session gone"));
    }
    EXPECT_TRUE(pbtest::waitFor([&] { return pb___RuntimeSessionsTrims() > before; }, "a trim"));
}

/* A listening socket on 127.0.0.1:port, or -1. */
int occupy(PB_INT port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* A server that cannot listen stays down and retries every 10000 ms (the clock moved on by the
   test); a switch of the transport moves the listener to the other kind on the same port. */
TEST_F(ServerTest, RetryAndTransportSwitch)
{
    ServerSetup s;
    s.transport = IPC_TRANSPORT_TCP;
    s.port = freePort();
    const int busy = occupy(s.port);
    ASSERT_GE(busy, 0);
    EXPECT_FALSE(configure(s, false));
    // The port frees only once a run met it taken: the run that brings the server its stack may
    // come late, and after the port freed it would find it free before any retry. A retry shows
    // the stack if it came before the trace; otherwise the run that brings it shows it.
    trtest::RecordingBackend trace;
    const size_t before = retries(trace);
    pb___TimestampDbgAdvance(10000);
    ASSERT_TRUE(ranDown(trace, before)) << "no retry while the port was taken";
    ASSERT_TRUE(pbtest::waitFor(
        [&] { return !trtest::matching(trace.lines(), "inTcpChannelListenerTryCreate(): null").empty(); },
        "a run that met the port taken"));
    close(busy);
    EXPECT_FALSE(waitUp(500)) << "up before the retry";
    pb___TimestampDbgAdvance(10000);
    EXPECT_TRUE(waitUp(pbtest::waitBoundMs)) << "the retry made no listener";
    EXPECT_EQ(run(clientArgv({"req:1:ipc___TestEcho:", "read:1"})), "connected\nframe 010402010100\ndone\n");

    ServerSetup tls = s;
    tls.transport = IPC_TRANSPORT_TLS;
    csConfigSetConfig(ipctest::tlsServerConfig(tls).get());
    setup_ = tls;
    std::string out;
    for (const PB_INT end = pb___Timestamp() + pbtest::waitBoundMs; pb___Timestamp() < end;) {
        out = run(clientArgv({"req:1:ipc___TestEcho:", "read:1"}));
        if (out.find("frame") != std::string::npos) break;
    }
    EXPECT_EQ(out, "connected\nframe 010402010100\ndone\n") << "TLS on the same port";
}

/* A TLS stack whose X.509 stack is not configured has no context to make channels with: the
   server stays down and nothing listens on its port, since a listener could only take clients to
   close them; the X.509 stack coming later brings the server up. */
TEST_F(ServerTest, ATlsStackWithoutItsX509StackKeepsTheServerDown)
{
    ServerSetup s;
    s.port = freePort();
    setup_ = s;
    auto full = ipctest::tlsServerConfig(s);
    auto objects = pb::adopt(pbStoreStoreCstr(full.get(), "objects", -1));
    ASSERT_TRUE(pb::adopt(pbStoreStoreCstr(objects.get(), "ipcTestX509", -1)));
    pbStoreDelCstr(objects.ptr(), "ipcTestX509", -1);
    auto partial = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(partial.ptr(), "objects", -1, objects.get());
    csConfigSetConfig(partial.get());
    ASSERT_TRUE(pbtest::waitFor([] { return ipctest::tlsServerObject().get() != nullptr; }, "the server to be configured"));
    ASSERT_TRUE(pb::adopt(csObjectTableLookupObjectByName(str("ipcTestTls").get())));
    // A run of the server after the TLS stack was made (the clock moved on to its retry).
    trtest::RecordingBackend trace;
    const size_t before = retries(trace);
    pb___TimestampDbgAdvance(10000);
    EXPECT_TRUE(ranDown(trace, before));
    EXPECT_EQ(run(clientArgv({"req:1:ipc___TestEcho:", "read:1"})).rfind("refused ConnectionRefusedError", 0), 0u);

    csConfigSetConfig(full.get());
    ASSERT_TRUE(waitUp(pbtest::waitBoundMs)) << "the X.509 stack did not bring the server up";
    EXPECT_EQ(run(clientArgv({"req:1:ipc___TestEcho:", "read:1"})), "connected\nframe 010402010100\ndone\n");
}

bool waitSessionEnd(ipcServerSession *session)
{
    for (const PB_INT end = pb___Timestamp() + pbtest::waitBoundMs; pb___Timestamp() < end;) {
        if (ipcServerSessionEnd(session)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/* The session a handler sees: keys, a notify queued during the call, the end and error signals
   by the way it ended (closed, protocol broken, server freed), a notify after the end dropped;
   and no frame byte in any trace. */
TEST_F(ServerTest, SessionEndsKeysNotifiesAndTraces)
{
    const std::string notify = "frame 0127040120" + ipctestHex("0123456789ABCDEF0123456789ABCDEF") + "01026162";
    for (PB_INT transport : kTransports) {
        SCOPED_TRACE(transportName(transport));
        trtest::RecordingBackend backend;
        ServerSetup s;
        s.transport = transport;
        ASSERT_TRUE(configure(s));
        Functions &f = Functions::get();
        // "SECRET" as payload: it goes both ways and must reach no trace.
        EXPECT_EQ(run(clientArgv({"req:1:ipc___TestSession:534543524554", "read:2", "close"})),
                  "connected\n" + notify + "\nframe 010b0201010106534543524554\ndone\n");
        auto closed = f.takeSessions();
        ASSERT_EQ(closed.size(), 1u);
        ASSERT_TRUE(waitSessionEnd(closed[0].get()));
        EXPECT_FALSE(ipcServerSessionError(closed[0].get()));
        EXPECT_EQ(ipc___ServerSessionEndReason(closed[0].get()), IPC___SERVER_SESSION_END_REASON_CLOSED);
        auto key = pb::adopt(pbStringCreateFromCstr("ipcTestKey", -1));
        auto value = pb::adopt(ipcServerSessionKey(closed[0].get(), pbStringObj(key.get())));
        EXPECT_EQ(pbtest::textOf(pbStringFrom(value.release())), "second");
        auto never = pb::adopt(pbStringCreateFromCstr("ipcTestNever", -1));
        EXPECT_FALSE(ipcServerSessionKey(closed[0].get(), pbStringObj(never.get())));
        ipcServerSessionSendNotify(closed[0].get(), Functions::str8("0123456789ABCDEF0123456789ABCDEF").get(),
                                   nullptr);

        EXPECT_EQ(run(clientArgv({"req:1:ipc___TestSession:", "read:2", "send:010402010100", "closed"})),
                  "connected\n" + notify + "\nframe 010402010100\nclosed\ndone\n");
        auto broken = f.takeSessions();
        ASSERT_EQ(broken.size(), 1u);
        ASSERT_TRUE(waitSessionEnd(broken[0].get()));
        EXPECT_TRUE(ipcServerSessionError(broken[0].get()));
        EXPECT_EQ(ipc___ServerSessionEndReason(broken[0].get()), IPC___SERVER_SESSION_END_REASON_RESPONSE);

        instest::Child held(clientArgv({"req:1:ipc___TestSession:", "read:2", "closed"}), instlstest::kOutputOnly);
        EXPECT_EQ(held.line(60000), "connected");
        EXPECT_EQ(held.line(60000), notify);
        EXPECT_EQ(held.line(60000), "frame 010402010100");
        csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
        EXPECT_EQ(held.rest(60000), "closed\ndone\n");
        auto halted = f.takeSessions();
        ASSERT_EQ(halted.size(), 1u);
        ASSERT_TRUE(waitSessionEnd(halted[0].get()));
        EXPECT_TRUE(ipcServerSessionError(halted[0].get()));
        EXPECT_EQ(ipc___ServerSessionEndReason(halted[0].get()), IPC___SERVER_SESSION_END_REASON_SERVER_HALTED);

        const std::regex payload(" \\+[0-9]+$");
        for (const std::string &line : backend.lines()) {
            EXPECT_FALSE(std::regex_search(line, payload)) << line;
            EXPECT_EQ(line.find("534543524554"), std::string::npos) << line;
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        }
    }
}

/* A server TLS channel on the next connection to a listener of its own on 127.0.0.1, made when
   the child argv(port) starts connects; its connection keeps its bytes out of the trace, as a
   transport channel asks. */
instest::Accepted acceptTls(insStack *stack, const std::function<std::vector<std::string>(PB_INT)> &argv)
{
    instest::Accepted accepted;
    auto in = instest::loopbackInStack(4);
    auto listener = pb::adopt(
        inTcpChannelListenerTryCreate(in.get(), nullptr, nullptr, nullptr, -1, IN_TCP_FLAG_SUPPRESS_TRACE, nullptr));
    if (!listener) {
        ADD_FAILURE() << "no listener";
        return accepted;
    }
    accepted.peer = std::make_unique<instest::Child>(
        argv(inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(listener.get())).get())));
    auto woken = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
    inTcpChannelListenerListenAddAlertable(listener.get(), alertable.get());
    pb::Ref<inTcpChannelProposal> proposal;
    for (const PB_INT end = pb___Timestamp() + pbtest::waitBoundMs;
         !(proposal = pb::adopt(inTcpChannelListenerListen(listener.get()))) && pb___Timestamp() < end;)
        pbSignalWaitTimed(woken.get(), 50);
    inTcpChannelListenerListenDelAlertable(listener.get(), alertable.get());
    if (!proposal) {
        ADD_FAILURE() << "no connection: " << accepted.peer->output();
        return accepted;
    }
    auto tcp = pb::adopt(inTcpChannelProposalAccept(proposal.get()));
    if (tcp)
        accepted.chan =
            pb::adopt(insTlsChannelTryCreateWithTcpChannel(stack, INS_MODE_SERVER, nullptr, tcp.get(), nullptr));
    return accepted;
}

std::atomic<int> peerCalls{0};

void peerCall(pbObj *, ipcServerRequest *req)
{
    peerCalls++;
    ipcServerRequestRespond(req, PB_TRUE, nullptr);
}

/* The session's own peer check, on channels made under TLS options that the server's listener
   would refuse (the stack may change between its listener's start and a handshake): only a client
   that showed a certificate under options that demand and validate one reaches a function, and
   the session's end reason says why any other did not. */
TEST(ServerSessionTest, OnlyAValidatedClientCertificateReachesAFunction)
{
    struct Row {
        const char *what;
        PB_INT certificateFlags;
        const char *clientCertificate; /* a PKI name, "" for none */
        PB_INT reason;
    } rows[] = {
        {"validated", -1, "client", IPC___SERVER_SESSION_END_REASON_NONE},
        {"not validated, a stranger's", INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT, "outsider",
         IPC___SERVER_SESSION_END_REASON_CLIENT_UNCHECKED},
        {"not validated, a trusted one", INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT, "client",
         IPC___SERVER_SESSION_END_REASON_CLIENT_UNCHECKED},
        {"not demanded, a trusted one", INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT, "client",
         IPC___SERVER_SESSION_END_REASON_CLIENT_UNCHECKED},
        {"not demanded, none", INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT, "",
         IPC___SERVER_SESSION_END_REASON_NO_PEER_CERTIFICATE},
        {"not requested", INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT, "client",
         IPC___SERVER_SESSION_END_REASON_NO_PEER_CERTIFICATE},
    };
    auto function = pb::adopt(ipcFunctionCreateCstr("ipc___TestPeer", -1, peerCall, nullptr));
    auto options = pb::adopt(ipcServerOptionsCreate());
    auto serverImp = pb::adopt(ipc___ServerImpCreate(options.get(), nullptr));
    const std::string request =
        ipctest::frame(ipctest::bytes("01 01 01 01 0e") + "ipc___TestPeer" + ipctest::bytes("00"));
    const std::string answer = ipctest::frame(ipctest::bytes("02 01 01 00"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int before = peerCalls;
        auto stack = instest::tlsStack({.identity = "server", .certificateFlags = row.certificateFlags});
        auto accepted = acceptTls(
            stack.get(), [&](PB_INT port) { return instest::sClient(4, port, row.clientCertificate, {"-quiet"}); });
        ASSERT_TRUE(accepted.chan);
        auto chan = pb::adopt(ipcTransportChannelCreateWithTlsChannel(accepted.chan.get(), -1, nullptr));
        auto session = pb::adopt(ipc___ServerSessionTryCreate(serverImp.get(), options.get(), chan.get(), nullptr));
        ASSERT_TRUE(session);
        accepted.peer->write(request);
        if (row.reason == IPC___SERVER_SESSION_END_REASON_NONE) {
            EXPECT_TRUE(accepted.peer->waitOutput(answer)) << accepted.peer->output();
            EXPECT_EQ(peerCalls - before, 1);
            EXPECT_FALSE(ipcServerSessionEnd(session.get()));
            continue;
        }
        // A session that went on anyway ends with the server's halt below.
        EXPECT_TRUE(waitSessionEnd(session.get()));
        EXPECT_EQ(peerCalls, before);
        EXPECT_TRUE(ipcServerSessionError(session.get()));
        EXPECT_EQ(ipc___ServerSessionEndReason(session.get()), row.reason);
        // The session let its channel go; the connection closes with the test's own references.
        chan = nullptr;
        accepted.chan = nullptr;
        EXPECT_NE(accepted.peer->wait(), -1) << "the client is still connected";
        EXPECT_EQ(accepted.peer->output().find(answer), std::string::npos) << "the client was answered";
    }
    ipc___ServerImpHalt(serverImp.get());
}

/* The runtime shuts down in a fresh program while a client is connected and a handler holds its
   session: the module's halt ends the session with its error, the client sees the connection
   close, and the shutdown neither waits out its time-out nor leaves memory behind (the leak check
   runs at the program's exit). */
TEST_F(ServerTest, HaltInAChildRuntimeWithAClientConnected)
{
    pbtest::deathTestsInAFreshProgram();
    auto haltWithAClient = [this](PB_INT transport) {
        std::string failed;
        auto expect = [&failed](bool holds, const std::string &what) {
            if (!holds) failed += what + "\n";
        };
        ServerSetup s;
        s.transport = transport;
        expect(configure(s), "the server never came up");
        instest::Child client(clientArgv({"req:1:ipc___TestSession:", "read:2", "closed"}), instlstest::kOutputOnly);
        expect(client.line(60000) == "connected", "the client did not connect");
        client.line(60000);
        expect(client.line(60000) == "frame 010402010100", "no answer before the halt");
        auto held = Functions::get().takeSessions();
        expect(held.size() == 1, "the handler kept no session");
        // Nothing of the module may stay but the held session, or the shutdown waits for it.
        Functions::get().clear();
        std::thread holder([&, session = held.empty() ? pb::Ref<ipcServerSession>() : held[0]]() mutable {
            if (!session) return;
            expect(waitSessionEnd(session.get()), "the session did not end");
            expect(ipcServerSessionError(session.get()), "the session ended without its error");
            const PB_INT reason = ipc___ServerSessionEndReason(session.get());
            expect(reason == IPC___SERVER_SESSION_END_REASON_HALT ||
                       reason == IPC___SERVER_SESSION_END_REASON_SERVER_HALTED,
                   "the session ended for " + std::to_string(reason));
            session.reset();
        });
        held.clear();
        pbRuntimeShutdown();
        holder.join();
        const std::string rest = client.rest(60000);
        expect(rest == "closed\ndone\n", "the connected client got: " + rest);
        fputs(failed.c_str(), stderr);
        exit(failed.empty() ? 0 : 1);
    };
    for (PB_INT transport : kTransports)
        EXPECT_EXIT(haltWithAClient(transport), ::testing::ExitedWithCode(0), "") << transportName(transport);
}

/* Runs a command to its end; whether it exited with 0. */
bool command(const std::vector<std::string> &argv)
{
    instest::Child child(argv, instlstest::kOutputOnly);
    return child.wait(30000) == 0;
}

/* Plain TCP in the test's own network namespace: never on an address another host reaches, and
   on loopback only for this process's user or root, as the kernel names the peer's socket. */
class ServerNetnsTest : public ServerTest {
protected:
    void SetUp() override
    {
        const char *netns = getenv("ZN_IN_NETNS");
        if (!netns || std::string(netns) != "1") GTEST_SKIP() << "needs its own network namespace (in_netns_run)";
    }
};

TEST_F(ServerNetnsTest, TcpStaysOffAVethAddress)
{
    ASSERT_TRUE(command({"/usr/sbin/ip", "link", "add", "ipct0", "type", "veth", "peer", "name", "ipct1"}));
    EXPECT_TRUE(command({"/usr/sbin/ip", "addr", "add", "192.0.2.1/24", "dev", "ipct0"}));
    EXPECT_TRUE(command({"/usr/sbin/ip", "link", "set", "ipct0", "up"}));
    EXPECT_TRUE(command({"/usr/sbin/ip", "link", "set", "ipct1", "up"}));
    ServerSetup s;
    s.transport = IPC_TRANSPORT_TCP;
    s.address = "192.0.2.1";
    EXPECT_FALSE(configure(s, false));
    auto ipObject = pb::adopt(csObjectTableLookupObjectByName(str("ipcTestIp").get()));
    inStack *ip = inStackFrom(ipObject.get());
    ASSERT_TRUE(ip);
    ASSERT_TRUE(pbtest::waitFor([&] { return inStackHasAddress(ip); }, "the stack to take the veth address"));
    // The retry after the address came (the clock moved on to it) still finds no listener.
    trtest::RecordingBackend trace;
    const size_t before = retries(trace);
    pb___TimestampDbgAdvance(10000);
    EXPECT_TRUE(ranDown(trace, before));
    auto srv = server();
    ASSERT_TRUE(srv);
    EXPECT_FALSE(tlsServerStatusUp(srv.get()));
    csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
    EXPECT_TRUE(command({"/usr/sbin/ip", "link", "del", "ipct0"}));
}

TEST_F(ServerNetnsTest, TcpServesOnlyItsOwnUserOrRoot)
{
    ASSERT_EQ(geteuid(), 0u) << "the other user is made with setpriv";
    ServerSetup s;
    s.transport = IPC_TRANSPORT_TCP;
    ASSERT_TRUE(configure(s));
    Functions &f = Functions::get();
    const int before = f.calls;
    // The other user runs copies of the client and its codec, where it reaches them.
    pbtest::OtherUserDir reach;
    ASSERT_FALSE(reach.put(sourcePath("test/ipc/ipc_frames.py"), "ipc/ipc_frames.py").empty());
    const std::string client = reach.put(sourcePath("test/ipc/server/ipc_server_client.py"), "ipc/server/client.py");
    ASSERT_FALSE(client.empty());
    auto argv = clientArgv({"req:1:ipc___TestEcho:", "closed"});
    ASSERT_EQ(argv[0], "/usr/bin/python3");
    argv[1] = client;
    EXPECT_EQ(run(pbtest::OtherUserDir::asUser(argv)), "connected\nclosed\ndone\n");
    EXPECT_EQ(f.calls, before);
    EXPECT_EQ(run(clientArgv({"req:1:ipc___TestEcho:", "read:1"})), "connected\nframe 010402010100\ndone\n");
    EXPECT_EQ(f.calls, before + 1);
}

}  // namespace
}  // namespace ipc_server_test

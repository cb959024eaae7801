/* The daemon's IPC functions against a client written apart (python, socket and ssl,
   main_ipc_client.py): `ldr --server main` as a child on a configuration with an IPC server over
   TLS pinning the client's certificate; controls with their notifies, the operations and their
   edge cases, the plain requests, the bound on controls, the client commands over plain TCP, and
   SIGTERM to minldr. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "cs/config/cs_config_store_internal.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/support/ins_child_test_support.h"
#include "in/stack/in_stack.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_session.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "main/ipc/main_ipc_execute_private.h"
#include "main_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "support/pb_test_support.h"

namespace main_ipc_test {

using crytest::str;

struct Credentials {
    std::string serverCert, serverKey, clientCert, clientKey;
};

const Credentials &credentials()
{
    static const Credentials made = [] {
        crytest::Pki pki("main_ipc");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        Credentials c;
        c.serverKey = pki.key("server", ec);
        c.serverCert = pki.selfSigned("server-cert", c.serverKey, "/CN=main server");
        c.clientKey = pki.key("client", ec);
        c.clientCert = pki.selfSigned("client-cert", c.clientKey, "/CN=main client");
        return c;
    }();
    return made;
}

void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, str(sort).get());
    pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

/* An IP stack on loopback, the X.509 stack with the server's identity trusting the client's
   certificate only, a TLS stack on it and the IPC server on the port. */
pb::Ref<pbStore> serverConfig(PB_INT port, PB_INT transport)
{
    const Credentials &c = credentials();
    auto objects = pb::adopt(pbStoreCreate());
    auto in = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    setObject(objects.ptr(), "mainTestIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());

    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(
        ident.ptr(), pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.serverKey).get())).get());
    cryX509IdentitySetCertificate(ident.ptr(), crytest::certificateOfFile(c.serverCert).get());
    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509.ptr(), ident.get());
    cryX509StackOptionsSetTrustMode(x509.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), crytest::certificateOfFile(c.clientCert).get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    setObject(objects.ptr(), "mainTestX509", "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());

    auto tls = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetHandshakeTimeout(tls.ptr(), pbtest::waitBoundMs / 2);
    insStackOptionsSetCryX509StackName(tls.ptr(), str("mainTestX509").get());
    insStackOptionsSetCertificateFlags(tls.ptr(), 16); /* INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS */
    setObject(objects.ptr(), "mainTestTls", "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());

    auto server = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(server.ptr(), transport);
    ipcServerOptionsSetPort(server.ptr(), port);
    ipcServerOptionsSetInStackName(server.ptr(), str("mainTestIp").get());
    ipcServerOptionsSetInsStackName(server.ptr(), str("mainTestTls").get());
    setObject(objects.ptr(), "mainTestServer", "IPC_SERVER",
              pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());

    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

void saveConfig(const std::string &file, pbStore *config)
{
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    ASSERT_TRUE(cs___ConfigStoreSaveToFile(config, path.get()));
}

std::vector<std::string> environmentFor(const std::string &dir)
{
    return {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(), "LD_LIBRARY_PATH=" + pbtest::binDir(),
            "QJ_ZENTRELAD_DATA_PATH=" + dir + "/data", "QJ_ZENTRELAD_ABORT_PATH=" + dir + "/abort",
            "QJ_ZENTRELAD_TRACE_PATH=" + dir + "/trace"};
}

/* A daemon on its own configuration file, serving once its own listener holds its port. Another
   program running beside may take the port between freePort() and the daemon's bind, and a client
   would then talk to it: the daemon starts again on another port. */
struct Daemon {
    Daemon(const std::string &program, const std::vector<std::string> &args, PB_INT transport = IPC_TRANSPORT_TLS)
    {
        dir = maintest::newDirectory("daemon");
        configFile = dir + "/config.qjconfig";
        for (int attempt = 0; attempt < 5 && !up; attempt++) {
            child.reset();
            port = maintest::freePort();
            saveConfig(configFile, serverConfig(port, transport).get());
            std::vector<std::string> argv = {"/usr/bin/env", "-i"};
            for (const auto &e : environmentFor(dir)) argv.push_back(e);
            argv.push_back(pbtest::binDir() + "/" + program);
            for (const auto &a : args)
                argv.push_back(a == "CONFIG" ? configFile : a.rfind("DIR/", 0) == 0 ? dir + a.substr(3) : a);
            child = std::make_unique<instest::Child>(argv, instest::ChildIo{.input = "/dev/null"});
            auto listener = maintest::PortListener::None;
            if (!pbtest::waitFor(
                    [&] { return (listener = maintest::portListener(port, child->pid())) != maintest::PortListener::None; },
                    "a listener on the daemon's port"))
                return;
            up = listener == maintest::PortListener::Ours;
        }
    }
    std::string dir, configFile;
    PB_INT port = 0;
    std::unique_ptr<instest::Child> child;
    bool up = false;
};

/* The python client, one line of answer per command. */
struct Client {
    explicit Client(PB_INT port)
        : child({"/usr/bin/python3", maintest::sourceDir() + "/test/main/main_ipc_client.py", std::to_string(port),
                 credentials().clientCert, credentials().clientKey})
    {
    }
    std::string operator()(const std::string &command)
    {
        child.write(command + "\n");
        return child.line(120000);
    }
    instest::Child child;
};

constexpr char kA[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kB[] = "FEDCBA9876543210FEDCBA9876543210";

/* The first line of base64 of the server's private key: found in the answer to a read, in no
   trace. */
std::string keyLine()
{
    const std::string pem = maintest::fileText(credentials().serverKey);
    const size_t start = pem.find('\n') + 1;
    return pem.substr(start, 40);
}

/* Runs a script of (command, expected answer) rows; "" expects any answer. */
struct Row {
    std::string command, expected;
};

void runRows(Client &client, const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        const std::string answer = client(row.command);
        if (!row.expected.empty()) EXPECT_EQ(answer, row.expected);
    }
}

/* A control's life over one daemon: the first notify, read, set (a trace file object whose file
   appears), gather, load, save; a second client's plain save leaves the control at state 0; the
   edge cases as a table; "mainTerminate" ends ldr with status 0 and no trace holds the key. */
TEST(MainIpcTest, ControlsAndPlainRequests)
{
    Daemon daemon("ldr", {"--server", "--trace", "DIR/run.trace", "-m", "trio", "main", "--configuration-file",
                          "CONFIG"});
    ASSERT_TRUE(daemon.up) << daemon.child->output();
    Client client(daemon.port);
    const std::string traced = daemon.dir + "/configured.trace";

    ASSERT_EQ(client("open A"), "open A");
    ASSERT_EQ(client(std::string("start A 1 ") + kA + " MAIN_CONTROL_FLAG_WRITE"), "sent");
    EXPECT_EQ(client("await A 1"), "ok 1");
    const std::string first = client(std::string("note A ") + kA + " MAIN_CONTROL_STATE_WRITE_ACTIVE");
    ASSERT_EQ(first.rfind(std::string("note ") + kA + " MAIN_CONTROL_STATE_WRITE_ACTIVE ", 0), 0u) << first;
    const long version = std::stol(first.substr(first.rfind(' ') + 1));

    // The store comes with the private key of the server's identity.
    client(std::string("op A 2 mainControlConfig ") + kA);
    const std::string config = client("await A 2");
    EXPECT_EQ(config.rfind("ok 2 " + std::to_string(version) + " {", 0), 0u) << config;
    EXPECT_NE(config.find("mainTestServer"), std::string::npos) << config;
    EXPECT_NE(config.find(keyLine().substr(0, 20)), std::string::npos) << "the key is not in the store's text form";

    const std::string set = std::string("set A 3 ") + kA + R"( {"objects":{"traceFile":{"sort":"TRIO_FILE","config":{"filename":")" +
                            traced + "\"}}}}";
    client(set);
    const std::string setAnswer = client("await A 3");
    ASSERT_EQ(setAnswer.rfind("ok 3 ", 0), 0u) << setAnswer;
    const long setVersion = std::stol(setAnswer.substr(5));
    EXPECT_GT(setVersion, version);
    EXPECT_EQ(client(std::string("note A ") + kA + " MAIN_CONTROL_STATE_WRITE_ACTIVE " + std::to_string(setVersion)),
              std::string("note ") + kA + " MAIN_CONTROL_STATE_WRITE_ACTIVE " + std::to_string(setVersion));
    EXPECT_TRUE(pbtest::waitFor([&] { return access(traced.c_str(), F_OK) == 0; }, "the trace file"));

    runRows(client, {
                        {std::string("op A 4 mainControlConfigGather ") + kA, "sent"},
                        {"await A 4", ""},
                        {std::string("op A 5 mainControlConfigSave ") + kA, "sent"},
                        {"await A 5", ""},
                    });
    struct stat saved{};
    ASSERT_EQ(stat(daemon.configFile.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0600u);
    EXPECT_NE(maintest::fileText(daemon.configFile).find("traceFile"), std::string::npos);

    // Load reads the file back; a second client's plain save takes the writer position.
    struct stat before{};
    stat(daemon.configFile.c_str(), &before);
    runRows(client, {
                        {std::string("op A 6 mainControlConfigLoad ") + kA, "sent"},
                        {"await A 6", ""},
                        {"open B", "open B"},
                        {"raw B 1 mainConfigSave", "sent"},
                        {"await B 1", "ok 1"},
                        {std::string("note A ") + kA + " -", ""},
                    });
    struct stat after{};
    ASSERT_EQ(stat(daemon.configFile.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_mode & 07777, 0600u);

    // The edge cases: each row a command and its answer.
    const std::string a = kA, b = kB;
    const std::string lower = "0123456789abcdef0123456789abcdef";
    runRows(client, {
                        // A duplicate start in the session fails, in another session it succeeds.
                        {"start A 10 " + a + " MAIN_CONTROL_FLAG_WRITE", "sent"},
                        {"await A 10", "err 10"},
                        {"start B 2 " + a + " -", "sent"},
                        {"await B 2", "ok 2"},
                        // Lower-case identifier, missing flags text, trailing bytes.
                        {"start A 11 " + lower + " -", "sent"},
                        {"await A 11", "err 11"},
                        {"raw A 12 mainControlStart 0120" + std::string("30313233343536373839414243444546") +
                             "30313233343536373839414243444546",
                         "sent"},
                        {"await A 12", "err 12"},
                        {"start A 13 " + b + " - 00", "sent"},
                        {"await A 13", "err 13"},
                        // A read-only control reads, and fails the four writes.
                        {"start A 14 " + b + " -", "sent"},
                        {"await A 14", "ok 14"},
                        {"op A 15 mainControlConfig " + b, "sent"},
                        {"op A 16 mainControlConfigGather " + b, "sent"},
                        {"op A 17 mainControlConfigSet " + b + " 00", "sent"},
                        {"op A 18 mainControlConfigLoad " + b, "sent"},
                        {"op A 19 mainControlConfigSave " + b, "sent"},
                        {"await A 16", "err 16"},
                        {"await A 17", "err 17"},
                        {"await A 18", "err 18"},
                        {"await A 19", "err 19"},
                        // An operation with bytes after its payload, one naming no control.
                        {"op A 20 mainControlConfig " + b + " 00", "sent"},
                        {"await A 20", "err 20"},
                        {"op A 21 mainControlConfig FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "sent"},
                        {"await A 21", "err 21"},
                        // Stop answers once.
                        {"op A 22 mainControlStop " + b, "sent"},
                        {"await A 22", "ok 22"},
                        {"op A 23 mainControlStop " + b, "sent"},
                        {"await A 23", "err 23"},
                        // Plain requests with a payload fail; terminate does not end the daemon then.
                        {"raw A 24 mainConfigLoad 00", "sent"},
                        {"await A 24", "err 24"},
                        {"raw A 25 mainConfigSave 00", "sent"},
                        {"await A 25", "err 25"},
                        {"raw A 26 mainTerminate 00", "sent"},
                        {"await A 26", "err 26"},
                    });
    const std::string read = client("await A 15");
    EXPECT_EQ(read.rfind("ok 15 ", 0), 0u) << read;

    // A load without a loadable file fails and leaves the configuration as it was.
    const std::string moved = daemon.configFile + ".away";
    ASSERT_EQ(rename(daemon.configFile.c_str(), moved.c_str()), 0);
    runRows(client, {{"raw B 3 mainConfigLoad", "sent"}, {"await B 3", "err 3"}});
    ASSERT_EQ(rename(moved.c_str(), daemon.configFile.c_str()), 0);
    client("op A 27 mainControlConfig " + a);
    const std::string unchanged = client("await A 27");
    EXPECT_NE(unchanged.find("traceFile"), std::string::npos) << unchanged;

    runRows(client, {{"raw B 4 mainTerminate", "sent"}, {"await B 4", "ok 4"}});
    EXPECT_EQ(daemon.child->wait(), 0) << daemon.child->output();

    // No trace holds a byte of the store's private data.
    std::string decoded;
    ASSERT_EQ(pbtest::runArgv({"/usr/bin/python3", maintest::sourceDir() + "/test/trio/trio_decode.py",
                               daemon.dir + "/run.trace"},
                              &decoded),
              0)
        << decoded.substr(0, 2000);
    EXPECT_NE(decoded.find("MAIN___IPC_CONTROL"), std::string::npos);
    EXPECT_EQ(decoded.find(keyLine().substr(0, 20)), std::string::npos) << "the private key was traced";
}

/* Controls per session are bounded: the 17th start is refused; another session starts its own. */
TEST(MainIpcTest, SeventeenControls)
{
    Daemon daemon("ldr", {"--server", "main", "--configuration-file", "CONFIG"});
    ASSERT_TRUE(daemon.up) << daemon.child->output();
    Client client(daemon.port);
    ASSERT_EQ(client("open A"), "open A");
    for (int i = 1; i <= 17; i++) {
        char id[33];
        snprintf(id, sizeof id, "%032X", i);
        client("start A " + std::to_string(i) + " " + id + " -");
    }
    for (int i = 1; i <= 17; i++)
        EXPECT_EQ(client("await A " + std::to_string(i)), (i <= 16 ? "ok " : "err ") + std::to_string(i));
    // A stopped control makes room again.
    client("op A 18 mainControlStop 00000000000000000000000000000001");
    EXPECT_EQ(client("await A 18"), "ok 18");
    client("start A 19 000000000000000000000000000000FF -");
    EXPECT_EQ(client("await A 19"), "ok 19");
    ASSERT_EQ(client("open B"), "open B");
    client(std::string("start B 1 ") + kA + " -");
    EXPECT_EQ(client("await B 1"), "ok 1");
    EXPECT_EQ(daemon.child->stop(SIGTERM), 0) << daemon.child->output();
}

/* A session over plain TCP on loopback to the port. */
pb::Ref<ipcClientSession> tcpSession(PB_INT port)
{
    auto in = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    ipcClientOptionsSetInStack(options.ptr(), pb::adopt(inStackCreate(in.get(), nullptr)).get());
    ipcClientOptionsSetHost(options.ptr(), str("127.0.0.1").get());
    ipcClientOptionsSetPort(options.ptr(), port);
    auto client = pb::adopt(ipcClientCreate(options.get(), nullptr));
    return pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
}

/* The client commands: true for an answer of success only; an abort before the answer (a server
   that never answers) is a failure, and so is a failure answer. */
TEST(MainIpcTest, ClientCommands)
{
    Daemon daemon("ldr", {"--server", "main", "--configuration-file", "CONFIG"}, IPC_TRANSPORT_TCP);
    ASSERT_TRUE(daemon.up) << daemon.child->output();

    PB_INT silentPort = 0;
    const int silent = maintest::loopbackSocket(&silentPort);
    auto aborted = pb::adopt(pbSignalCreate());
    pbSignalAssert(aborted.get());
    EXPECT_FALSE(main___ConfigLoad(nullptr, tcpSession(silentPort).get(), nullptr, nullptr, aborted.get()));
    close(silent);

    auto session = tcpSession(daemon.port);
    EXPECT_TRUE(main___ConfigSave(nullptr, session.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(main___ConfigLoad(nullptr, session.get(), nullptr, nullptr, nullptr));
    const std::string moved = daemon.configFile + ".away";
    ASSERT_EQ(rename(daemon.configFile.c_str(), moved.c_str()), 0);
    EXPECT_FALSE(main___ConfigLoad(nullptr, session.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(main___Terminate(nullptr, session.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(daemon.child->wait(), 0) << daemon.child->output();
}

/* minldr gives the personality no abort signal; SIGTERM still ends the daemon with status 0. */
TEST(MainIpcTest, MinldrEndsOnSigterm)
{
    Daemon daemon("minldr", {"main", "--configuration-file", "CONFIG"});
    ASSERT_TRUE(daemon.up) << daemon.child->output();
    EXPECT_EQ(daemon.child->stop(SIGTERM), 0) << daemon.child->output();
}

}  // namespace main_ipc_test

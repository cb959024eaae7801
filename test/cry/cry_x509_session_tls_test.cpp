/* Real TLS on 127.0.0.1 from a session's identity and OpenSSL store (the library never links
   libssl; this program does): a server context of a generated identity serves `openssl s_client`
   verifying with the session's certificate, and a client context trusting the session's list
   accepts an `openssl s_server` whose chain it trusts and refuses a self-signed one. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "cry/pkey/cry_pkey_private_key_private.h"
#include "cry/x509/cry_x509_certificate_private.h"
#include "cry/x509/cry_x509_session.h"
#include "cry/x509/cry_x509_session_private.h"
#include "cry/support/cry_loopback_test_support.h"
#include "cry/support/cry_test_support.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"

// Connects an SSL_CTX built from a session with the openssl command at the other end, once in each
// TLS role. sessionOf turns edited stack options into a session, and contextOf copies that
// session's identity and store into a context. As a server the context answers s_client from a
// thread; as a client it goes through handshakeWithServer, which starts s_server as a child
// process, connects to it and reports the verification result. The thread must be joined, and the
// child reaped, before the objects they use go away. environ is handed on to the child.
extern char **environ;

namespace cry_x509_session_tls_test {

namespace {

using Session = pb::Ref<cryX509Session>;

struct CtxFree {
    void operator()(SSL_CTX *ctx) const { SSL_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<SSL_CTX, CtxFree>;

// The edit gets the address of the options pointer, so a setter may put another object in its
// place. That is why options.get() is read only after the edit has run.
Session sessionOf(const std::function<void(struct cryX509StackOptions **)> &edit)
{
    auto options = pb::adopt(cryX509StackOptionsCreate());
    edit(options.ptr());
    auto stack = pb::adopt(cryX509StackCreate(options.get(), nullptr));
    return pb::adopt(cryX509SessionCreate(stack.get(), nullptr));
}

/* A context of the session: its identity (key, certificate, extra certificates) and its store. */
Ctx contextOf(cryX509Session *session, bool server)
{
    Ctx ctx(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    EXPECT_TRUE(ctx);
    // A session without an identity skips this block, and the context then has no certificate of
    // its own.
    if (auto ident = pb::adopt(cryX509SessionIdentity(session))) {
        auto key = pb::adopt(cryX509IdentityPrivateKey(ident.get()));
        auto cert = pb::adopt(cryX509IdentityCertificate(ident.get()));
        // The certificate goes in before the key, because SSL_CTX_use_PrivateKey checks the key
        // against a certificate already loaded and fails when the two do not match.
        EXPECT_EQ(SSL_CTX_use_certificate(ctx.get(), cry___X509CertificatePeekOpensslX509(cert.get())), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx.get(), cry___PkeyPrivatePeekOpensslEvpPkey(key.get())), 1);
        auto extra = pb::adopt(cryX509IdentityExtraCertificates(ident.get()));
        for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(extra.get()); i++) {
            auto c = pb::adopt(cryX509CertificatesCertificateAt(extra.get(), i));
            // The add1 form takes its own reference, so c may release its one at the end of each
            // round.
            EXPECT_EQ(SSL_CTX_add1_chain_cert(ctx.get(), cry___X509CertificatePeekOpensslX509(c.get())), 1);
        }
    }
    SSL_CTX_set1_cert_store(ctx.get(), cry___X509SessionPeekOpensslX509Store(session));
    // Without SSL_VERIFY_PEER a client finishes the handshake even when verification fails. With
    // it SSL_connect fails, which is what handshakeWithServer expects of an untrusted chain.
    if (!server) SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

using crytest::listenLoopback;

// Each attempt uses a new socket and closes it on failure, so the caller may repeat the call until
// a server listens. The caller owns the returned descriptor; -1 means no connection.
int connectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t)port);
    if (connect(fd, (sockaddr *)&addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* A free loopback port, for a server that binds it itself. */
int freePort()
{
    int port = 0;
    // The listener that found the port is closed again, since the server could not bind the port
    // while it was held.
    close(listenLoopback(&port));
    return port;
}

pid_t spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    // The pointers borrow the strings of args, which outlive the call to posix_spawnp.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The three standard descriptors are redirected in the child only, so it neither takes the
    // test's input nor writes into its output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void reap(pid_t pid)
{
    // The signal comes first, since a server still waiting for its connection would leave waitpid
    // blocked. A child that has already exited stays a zombie until waitpid collects it.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

/* A TLS connection of the client context to an `openssl s_server` of the fixture's certificate
   NAME (and its chain); the verification result, or -1 when the server never listened. */
long handshakeWithServer(SSL_CTX *ctx, const std::string &name, const std::vector<std::string> &chain)
{
    const int port = freePort();
    std::vector<std::string> args{"openssl",  "s_server",
                                  "-accept",  std::to_string(port),
                                  "-naccept", "1",
                                  "-cert",    crytest::fixturePath(name + ".pem"),
                                  "-key",     crytest::fixturePath(name + ".key"),
                                  "-quiet"};
    if (!chain.empty()) {
        std::string bundle;
        // The chain's PEM files are joined in the order given, because -cert_chain takes a single
        // file.
        for (const std::string &c : chain) bundle += crytest::readFile(crytest::fixturePath(c + ".pem"));
        const std::string path = crytest::tempDir("tls_chain") + "/chain.pem";
        crytest::writeFile(path, bundle);
        args.insert(args.end(), {"-cert_chain", path});
    }
    const pid_t server = spawn(args);
    int fd = -1;
    // The server needs time to start, so a refused connection is tried again after 10 ms, up to
    // 500 times or about five seconds. The first connection that succeeds is kept for the
    // handshake, as -naccept 1 lets the server take just one.
    for (int i = 0; i < 500 && fd < 0; i++) {
        fd = connectLoopback(port);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) {
        reap(server);
        return -1;
    }
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    const int connected = SSL_connect(ssl);
    const long result = SSL_get_verify_result(ssl);
    // The verification result also reads X509_V_OK when no certificate was checked at all.
    // Comparing it with the outcome of SSL_connect keeps a handshake that broke for another reason
    // from passing as trusted.
    EXPECT_EQ(connected == 1, result == X509_V_OK) << connected;
    // SSL_shutdown must not be called after a failed handshake.
    if (connected == 1) SSL_shutdown(ssl);
    SSL_free(ssl);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    close(fd);
    // A refused certificate leaves errors in this thread's OpenSSL queue, where they could confuse
    // the next handshake.
    ERR_clear_error();
    reap(server);
    return result;
}

TEST(CryX509SessionTlsTest, ServesAGeneratedIdentity)
{
    Session session =
        sessionOf([](auto o) { cryX509StackOptionsSetIdentityMode(o, CRY_X509_STACK_IDENTITY_MODE_GENERATE); });
    Ctx ctx = contextOf(session.get(), true);
    auto ident = pb::adopt(cryX509SessionIdentity(session.get()));
    ASSERT_TRUE(ident);
    auto cert = pb::adopt(cryX509IdentityCertificate(ident.get()));
    auto lines = pb::adopt(cryX509CertificateStore(cert.get()));
    std::string pem;
    // The certificate's store holds its PEM text one line per value; joined with newlines it is a
    // file that -CAfile can read.
    for (PB_INT i = 0; i < pbStoreLength(lines.get()); i++)
        pem += pbtest::textOf(pbStoreValueAt(lines.get(), i)) + "\n";
    const std::string caFile = crytest::tempDir("tls_server") + "/ca.pem";
    crytest::writeFile(caFile, pem);

    int port = 0;
    const int listener = listenLoopback(&port);
    // The socket already listens here, so s_client can connect even before the thread reaches its
    // accept. The thread uses ctx and listener by reference, hence the join before the close.
    std::thread server([&] { crytest::serveOnce(ctx.get(), listener); });
    std::string out;
    // Standard input is empty, so -ign_eof keeps s_client from leaving before it has read the
    // reply. With -verify_return_error a failed verification ends the connection instead of only
    // being printed.
    const bool ok = crytest::run("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                     " -ign_eof -verify_return_error -CAfile '" + caFile + "' < /dev/null 2>&1",
                                 &out);
    server.join();
    close(listener);
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
    EXPECT_NE(out.find("served"), std::string::npos) << out;
}

TEST(CryX509SessionTlsTest, ClientTrustsWhatTheSessionTrusts)
{
    Session session = sessionOf(
        [](auto o) { cryX509StackOptionsSetTrustedCertificates(o, crytest::fixtureCertificates({"root"}).get()); });
    Ctx ctx = contextOf(session.get(), false);
    // The session holds only the root, so the server has to send the intermediate that links its
    // certificate to it.
    EXPECT_EQ(handshakeWithServer(ctx.get(), "server", {"inter"}), X509_V_OK);
    EXPECT_EQ(handshakeWithServer(ctx.get(), "stranger1", {}), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    // The chain's issuer alone is not the anchor the session trusts.
    EXPECT_EQ(handshakeWithServer(ctx.get(), "server", {}), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

}  // namespace

}  // namespace cry_x509_session_tls_test

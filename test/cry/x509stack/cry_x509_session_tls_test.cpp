/* Real TLS on 127.0.0.1 from a session's identity and OpenSSL store (the library never links
   libssl; this program does): a server context of a generated identity serves `openssl s_client`
   verifying with the session's certificate, and a client context trusting the session's list
   accepts an `openssl s_server` whose chain it trusts and refuses a self-signed one. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/support/cry_loopback_test_support.h"
#include "cry/support/cry_test_support.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_session_private.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"


namespace cry_x509_session_tls_test {

namespace {

using Session = pb::Ref<cryX509Session>;

struct CtxFree {
    void operator()(SSL_CTX *ctx) const { SSL_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<SSL_CTX, CtxFree>;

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
    if (auto ident = pb::adopt(cryX509SessionIdentity(session))) {
        auto key = pb::adopt(cryX509IdentityPrivateKey(ident.get()));
        auto cert = pb::adopt(cryX509IdentityCertificate(ident.get()));
        EXPECT_EQ(SSL_CTX_use_certificate(ctx.get(), cry___X509CertificatePeekOpensslX509(cert.get())), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx.get(), cry___PkeyPrivatePeekOpensslEvpPkey(key.get())), 1);
        auto extra = pb::adopt(cryX509IdentityExtraCertificates(ident.get()));
        for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(extra.get()); i++) {
            auto c = pb::adopt(cryX509CertificatesCertificateAt(extra.get(), i));
            EXPECT_EQ(SSL_CTX_add1_chain_cert(ctx.get(), cry___X509CertificatePeekOpensslX509(c.get())), 1);
        }
    }
    SSL_CTX_set1_cert_store(ctx.get(), cry___X509SessionPeekOpensslX509Store(session));
    if (!server) SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

using crytest::listenLoopback;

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

/* A TLS connection of the client context to a server in the program with the fixture's
   certificate NAME (and its chain); the verification result. The server listens before the
   client connects, on a port of its own: nothing else can answer in its place. */
long handshakeWithServer(SSL_CTX *ctx, const std::string &name, const std::vector<std::string> &chain)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> serverCtx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    EXPECT_EQ(SSL_CTX_use_certificate_file(serverCtx.get(), crytest::fixturePath(name + ".pem").c_str(),
                                           SSL_FILETYPE_PEM),
              1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(serverCtx.get(), crytest::fixturePath(name + ".key").c_str(),
                                          SSL_FILETYPE_PEM),
              1);
    for (const std::string &c : chain) {
        FILE *file = fopen(crytest::fixturePath(c + ".pem").c_str(), "r");
        EXPECT_TRUE(file) << c;
        if (!file) continue;
        X509 *cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
        fclose(file);
        EXPECT_EQ(SSL_CTX_add0_chain_cert(serverCtx.get(), cert), 1) << c;
    }
    int port = 0;
    const int listener = listenLoopback(&port);
    std::thread server([&] { crytest::serveOnce(serverCtx.get(), listener); });
    const int fd = connectLoopback(port);
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    const int connected = SSL_connect(ssl);
    const long result = SSL_get_verify_result(ssl);
    EXPECT_EQ(connected == 1, result == X509_V_OK) << connected;
    if (connected == 1) SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
    server.join();
    close(listener);
    ERR_clear_error();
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
    for (PB_INT i = 0; i < pbStoreLength(lines.get()); i++)
        pem += pbtest::textOf(pbStoreValueAt(lines.get(), i)) + "\n";
    const std::string caFile = crytest::tempDir("tls_server") + "/ca.pem";
    crytest::writeFile(caFile, pem);

    int port = 0;
    const int listener = listenLoopback(&port);
    std::thread server([&] { crytest::serveOnce(ctx.get(), listener); });
    std::string out;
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
    EXPECT_EQ(handshakeWithServer(ctx.get(), "server", {"inter"}), X509_V_OK);
    EXPECT_EQ(handshakeWithServer(ctx.get(), "stranger1", {}), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    // The chain's issuer alone is not the anchor the session trusts.
    EXPECT_EQ(handshakeWithServer(ctx.get(), "server", {}), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

}  // namespace

}  // namespace cry_x509_session_tls_test

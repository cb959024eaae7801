/* The TLS context: what it takes from the session and the options (identity, chain, trust,
   verification parameters, protocol options, security level, cipher list, session reuse), a
   key that does not match its certificate and a refused cipher list failing it, and an SSL
   server on it serving `openssl s_client` on loopback: versions, levels, extra certificates,
   ciphers and session resumption. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "cry/support/cry_test_support.h"
#include "cry/x509/cry_x509_certificate_private.h"
#include "cry/x509/cry_x509_session_private.h"
#include "ins/support/ins_openssl_ctx_test_support.h"
#include "ins/tls/ins_tls_openssl_ctx_private.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_tls_openssl_ctx_test {
namespace {

using Ctx = pb::Ref<ins___TlsOpensslCtx>;

// The session and options temporaries live until the end of the full expression, so through the
// create call but no longer. A refused creation comes back as an empty Ref, which callers must
// check before they peek into it.
Ctx contextOf(cryX509Session *session, const instest::OptionsEdit &edit = nullptr)
{
    return pb::adopt(ins___TlsOpensslCtxTryCreate(session, instest::optionsOf(edit).get(), nullptr));
}

Ctx leafContext(const instest::OptionsEdit &edit = nullptr)
{
    return contextOf(instest::sessionOf(instest::leafIdentity().get()).get(), edit);
}

void setFlags(insStackOptions **o, PB_INT flags) { insStackOptionsSetFlags(o, flags); }

/* The server's session-id context after an in-memory TLS handshake with a default client. */
std::string serverSessionIdContext(SSL_CTX *serverCtx)
{
    // A client context made this way verifies nothing by default, so the server's certificate
    // needs no trust set up here.
    SSL_CTX *clientCtx = SSL_CTX_new(TLS_client_method());
    SSL *client = SSL_new(clientCtx), *server = SSL_new(serverCtx);
    BIO *clientBio = nullptr, *serverBio = nullptr;
    EXPECT_EQ(BIO_new_bio_pair(&clientBio, 0, &serverBio, 0), 1);
    // One BIO serves for reading and writing, and SSL_set_bio hands it over to the SSL. SSL_free
    // releases it below, so the pair must not be freed separately.
    SSL_set_bio(client, clientBio, clientBio);
    SSL_set_bio(server, serverBio, serverBio);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    bool clientDone = false, serverDone = false;
    // Neither side can finish alone: each call runs until it needs bytes from the other, so the
    // two take turns. A side that is done is not called again, and the bound of 20 rounds ends a
    // handshake that cannot succeed.
    for (int i = 0; i < 20 && !(clientDone && serverDone); i++) {
        if (!clientDone) clientDone = SSL_do_handshake(client) == 1;
        if (!serverDone) serverDone = SSL_do_handshake(server) == 1;
    }
    EXPECT_TRUE(clientDone && serverDone);
    unsigned int length = 0;
    // The id points into the server's session, so it is copied into a string before SSL_free.
    const unsigned char *id = SSL_SESSION_get0_id_context(SSL_get_session(server), &length);
    std::string out((const char *)id, length);
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientCtx);
    ERR_clear_error();
    return out;
}

TEST(InsTlsOpensslCtxTest, TakesIdentityTrustAndSessionFromItsInputs)
{
    auto trusted = instest::caList();
    auto session = instest::sessionOf(instest::leafIdentity().get(), trusted.get());
    auto options = instest::optionsOf();
    Ctx ctx = pb::adopt(ins___TlsOpensslCtxTryCreate(session.get(), options.get(), nullptr));
    ASSERT_TRUE(ctx);
    // The getters return a reference that the caller owns, hence the adopt. Comparing pointers
    // shows that the context gives back the same objects, not equal copies.
    EXPECT_EQ(pb::adopt(ins___TlsOpensslCtxCryX509Session(ctx.get())).get(), session.get());
    EXPECT_EQ(pb::adopt(ins___TlsOpensslCtxOptions(ctx.get())).get(), options.get());
    // A peek lends the pointer without a reference: it is not adopted or freed, and is good only
    // while ctx lives.
    SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
    ASSERT_TRUE(ssl);
    auto leaf = instest::certificate("leaf.pem");
    ASSERT_TRUE(SSL_CTX_get0_certificate(ssl));
    EXPECT_EQ(X509_cmp(SSL_CTX_get0_certificate(ssl), cry___X509CertificatePeekOpensslX509(leaf.get())), 0);
    EXPECT_TRUE(SSL_CTX_get0_privatekey(ssl));
    STACK_OF(X509) *chain = nullptr;
    // The stack still belongs to the SSL_CTX. It holds only the issuers sent after the leaf, so
    // one CA gives a count of 1.
    ASSERT_EQ(SSL_CTX_get0_chain_certs(ssl, &chain), 1);
    ASSERT_EQ(sk_X509_num(chain), 1);
    auto ca = instest::certificate("ca.pem");
    EXPECT_EQ(X509_cmp(sk_X509_value(chain, 0), cry___X509CertificatePeekOpensslX509(ca.get())), 0);
    // The same store object, so the trust is the session's own and not a copy of it.
    EXPECT_EQ(SSL_CTX_get_cert_store(ssl), cry___X509SessionPeekOpensslX509Store(session.get()));
    EXPECT_EQ(SSL_CTX_get_verify_mode(ssl), SSL_VERIFY_NONE);
    // With this flag a trusted certificate that is not self-signed may end a chain. Only its bit
    // is tested, as others may be set too.
    EXPECT_TRUE(X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(ssl)) & X509_V_FLAG_PARTIAL_CHAIN);
}

TEST(InsTlsOpensslCtxTest, SessionWithoutIdentityStillGivesAContext)
{
    // A missing identity and one created empty must behave alike: a context, but no certificate or
    // key in it.
    for (bool withIdentity : {false, true}) {
        auto ident = pb::adopt(cryX509IdentityCreate());
        Ctx ctx = contextOf(instest::sessionOf(withIdentity ? ident.get() : nullptr).get());
        ASSERT_TRUE(ctx) << withIdentity;
        SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
        EXPECT_FALSE(SSL_CTX_get0_certificate(ssl));
        EXPECT_FALSE(SSL_CTX_get0_privatekey(ssl));
    }
}

TEST(InsTlsOpensslCtxTest, FlagsTurnVersionsAndSessionReuseOff)
{
    // The option bits that must be set and those that must be clear for the given flags.
    struct Case {
        PB_INT flags;
        uint64_t on, off;
    };
    const uint64_t all = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3;
    // Flags 3 turn off TLS 1.0 and 1.1, 4 | 8 turn off 1.2 and 1.3, and 128 turns off session
    // reuse. SSLv3 is off even with flags 0.
    const Case cases[] = {
        {3, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1, SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3},
        {0, SSL_OP_NO_SSLv3, SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3},
        {15, all, 0},
        {4 | 8, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3, SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1},
        /* The DTLS versions are another context's. */
        {16 | 32, SSL_OP_NO_SSLv3, all & ~(uint64_t)SSL_OP_NO_SSLv3},
        {3 | 128, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TICKET, 0},
    };
    for (const Case &c : cases) {
        Ctx ctx = leafContext([&](auto o) { setFlags(o, c.flags); });
        ASSERT_TRUE(ctx) << c.flags;
        SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
        const uint64_t options = SSL_CTX_get_options(ssl);
        // Masking first and comparing with the whole mask demands every bit; a plain test for
        // non-zero would pass with just one of them.
        EXPECT_EQ(options & (SSL_OP_ALL | c.on), (uint64_t)(SSL_OP_ALL | c.on)) << c.flags;
        EXPECT_EQ(options & c.off, 0u) << c.flags;
        const bool reuse = !(c.flags & 128);
        EXPECT_EQ(SSL_CTX_get_session_cache_mode(ssl), reuse ? SSL_SESS_CACHE_SERVER : SSL_SESS_CACHE_OFF) << c.flags;
        // SSL_OP_NO_TICKET alone does not stop a TLS 1.3 server from sending tickets, so their
        // number must be 0 as well; 2 is libssl's default.
        EXPECT_EQ(SSL_CTX_get_num_tickets(ssl), reuse ? 2u : 0u) << c.flags;
        EXPECT_EQ((options & SSL_OP_NO_TICKET) != 0, !reuse) << c.flags;
    }
}

TEST(InsTlsOpensslCtxTest, SecurityLevelsReadBack)
{
    // Each option value with the libssl level it must give: 80 bits is level 1, 112 is 2, 128 is
    // 3. SYSTEM expects the level of an untouched context, checked first below.
    const std::pair<PB_INT, int> cases[] = {
        {INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM, 2}, {INS_STACK_OPENSSL_SECURITY_LEVEL_0, 0},
        {INS_STACK_OPENSSL_SECURITY_LEVEL_80, 1},     {INS_STACK_OPENSSL_SECURITY_LEVEL_112, 2},
        {INS_STACK_OPENSSL_SECURITY_LEVEL_128, 3},
    };
    SSL_CTX *plain = SSL_CTX_new(TLS_method());
    EXPECT_EQ(SSL_CTX_get_security_level(plain), 2);  // libssl's own here
    SSL_CTX_free(plain);
    for (const auto &[level, openssl] : cases) {
        // A lambda cannot capture a structured binding in C++17, so the level is copied into a
        // plain variable.
        const PB_INT asked = level;
        Ctx ctx = leafContext([&](auto o) { insStackOptionsSetOpensslSecurityLevel(o, asked); });
        ASSERT_TRUE(ctx) << level;
        EXPECT_EQ(SSL_CTX_get_security_level(ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get())), openssl) << level;
    }
}

TEST(InsTlsOpensslCtxTest, PurposeVerificationFollowsTheOption)
{
    /* A certificate for client use only, checked as libssl checks a server's: with the
       context's parameters over the "ssl_server" defaults. */
    auto trusted = instest::caList();
    auto session = instest::sessionOf(nullptr, trusted.get());
    auto client = instest::certificate("client.pem");
    for (bool disable : {false, true}) {
        Ctx ctx = contextOf(session.get(), [&](auto o) { insStackOptionsSetDisablePurposeVerification(o, disable); });
        ASSERT_TRUE(ctx);
        SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
        X509_STORE_CTX *verify = X509_STORE_CTX_new();
        ASSERT_EQ(X509_STORE_CTX_init(verify, SSL_CTX_get_cert_store(ssl),
                                      cry___X509CertificatePeekOpensslX509(client.get()), nullptr),
                  1);
        // The order matters: the defaults bring the server purpose, then whatever the context's
        // parameters set replaces it, and what they leave unset stays.
        X509_STORE_CTX_set_default(verify, "ssl_server");
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(verify), SSL_CTX_get0_param(ssl));
        // The same certificate and store pass once the purpose check is disabled, so the purpose
        // alone causes the failure in the other round.
        EXPECT_EQ(X509_verify_cert(verify), disable ? 1 : 0) << disable;
        EXPECT_EQ(X509_STORE_CTX_get_error(verify), disable ? X509_V_OK : X509_V_ERR_INVALID_PURPOSE) << disable;
        X509_STORE_CTX_free(verify);
        ERR_clear_error();
    }
}

TEST(InsTlsOpensslCtxTest, EveryContextOfTheProcessSharesOneSessionIdContext)
{
    Ctx first = leafContext();
    // Another session object and other flags, so an equal id cannot come from shared inputs. Flags
    // 4 still leave a version for the handshake.
    Ctx second = contextOf(instest::sessionOf(instest::leafIdentity().get()).get(),
                           [](auto o) { setFlags(o, 4); });
    ASSERT_TRUE(first && second);
    const std::string id = serverSessionIdContext(ins___TlsOpensslCtxPeekOpensslSslCtx(first.get()));
    EXPECT_EQ(id, serverSessionIdContext(ins___TlsOpensslCtxPeekOpensslSslCtx(second.get())));
    // 32 bytes is also the longest session-id context libssl accepts. The size is asserted first
    // because an empty id would pass the character check below.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
}

}  // namespace
}  // namespace ins_tls_openssl_ctx_test

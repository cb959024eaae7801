/* The TLS context: what it takes from the session and the options (identity, chain, trust,
   verification parameters, protocol options, security level, cipher list, session reuse), a
   key that does not match its certificate and a refused cipher list failing it, and an SSL
   server on it serving `openssl s_client` on loopback: versions, levels, extra certificates,
   ciphers and session resumption. */
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "cry/support/cry_loopback_test_support.h"
#include "cry/support/cry_test_support.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509stack/cry_x509_session_internal.h"
#include "ins/stack/ins_tls_openssl_ctx_private.h"
#include "ins/support/ins_openssl_ctx_test_support.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_tls_openssl_ctx_test {
namespace {

using Ctx = pb::Ref<ins___TlsOpensslCtx>;

// Handed to contextOf and leafContextOf as the creator to call, so those helpers build TLS
// contexts here. Tests that must keep hold of the options object, or pass their own session and
// options, call the function directly.
constexpr auto kTls = ins___TlsOpensslCtxTryCreate;

// The bits as the tables below pin them down: 3 turns off TLS 1.0 and 1.1, 4 TLS 1.2, 8 TLS 1.3,
// and 128 session reuse; 64 drops the DH and ECDH ciphers, 256 adds the MEDIUM ones. 16 and 32
// change no TLS version.
void setFlags(struct insStackOptions **o, PB_INT flags) { insStackOptionsSetFlags(o, flags); }

/* The server's session-id context after an in-memory TLS handshake with a default client. */
std::string serverSessionIdContext(SSL_CTX *serverCtx)
{
    SSL_CTX *clientCtx = SSL_CTX_new(TLS_client_method());
    SSL *client = SSL_new(clientCtx), *server = SSL_new(serverCtx);
    BIO *clientBio = nullptr, *serverBio = nullptr;
    // The two BIOs are joined back to back: what one side writes the other reads, so the handshake
    // needs neither a socket nor a second thread. Size 0 picks OpenSSL's default buffer.
    EXPECT_EQ(BIO_new_bio_pair(&clientBio, 0, &serverBio, 0), 1);
    // One BIO serves for both reading and writing. The SSL object takes it over, so SSL_free
    // releases it and there is no BIO_free below.
    SSL_set_bio(client, clientBio, clientBio);
    SSL_set_bio(server, serverBio, serverBio);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    bool clientDone = false, serverDone = false;
    // Neither side can finish alone: each call runs until it needs bytes the peer has not written
    // yet, then returns without success. Taking turns moves the flights across, and the limit of
    // 20 rounds turns a handshake that cannot complete into a failed expectation instead of an
    // endless loop.
    for (int i = 0; i < 20 && !(clientDone && serverDone); i++) {
        if (!clientDone) clientDone = SSL_do_handshake(client) == 1;
        if (!serverDone) serverDone = SSL_do_handshake(server) == 1;
    }
    EXPECT_TRUE(clientDone && serverDone);
    unsigned int length = 0;
    // The id is borrowed from the server's session, so it is copied, by length since it need not
    // end in a zero byte, before SSL_free drops that session.
    const unsigned char *id = SSL_SESSION_get0_id_context(SSL_get_session(server), &length);
    std::string out((const char *)id, length);
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientCtx);
    // OpenSSL's error queue belongs to the thread; entries left in it could be taken for the
    // failure of a later call.
    ERR_clear_error();
    return out;
}

/* An SSL server of the context on a loopback port: it accepts connections one after another,
   writes "served" on each that completes the handshake and closes it. */
class TlsServer {
public:
    // Holds its own reference to the context, because the thread goes on using the SSL_CTX for as
    // long as the server lives.
    explicit TlsServer(ins___TlsOpensslCtx *ctx) : ctx_(pb::retain(ctx))
    {
        // The socket is opened before the thread starts, so listener_ is set when serve() reads it
        // and port_ when client() builds its command.
        listener_ = crytest::listenLoopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~TlsServer()
    {
        // The order matters: on Linux, shutting down a listening socket wakes a blocked accept,
        // which lets serve() end and the join return. Closing before the join could let the
        // descriptor number be reused while the thread still accepts on it.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    // The thread has captured this, so the object has to stay where it was built; deleting the
    // copies also rules out implicit moves.
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    /* `openssl s_client` with the arguments; its output; connected when it ran the handshake and
       read what the server wrote. */
    std::string client(const std::string &args, bool *connected) const
    {
        std::string out;
        // With -ign_eof the client does not quit when /dev/null ends its input at once, so it
        // stays to read "served" until the server closes the connection. The timeout bounds a
        // client that hangs. The arguments go to the shell as they are.
        const bool ok = crytest::run("timeout 60 openssl s_client -connect 127.0.0.1:" + std::to_string(port_) +
                                         " -ign_eof " + args + " </dev/null",
                                     &out);
        *connected = ok && out.find("served") != std::string::npos;
        return out;
    }

private:
    // Runs on thread_ until serveOnce returns false. What one connection leaves in this thread's
    // error queue is cleared before the next, so a refused client does not disturb the one after
    // it.
    void serve()
    {
        while (crytest::serveOnce(ins___TlsOpensslCtxPeekOpensslSslCtx(ctx_.get()), listener_)) ERR_clear_error();
    }

    Ctx ctx_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

/* The protocol s_client reports for the session, "" without one. */
std::string protocolOf(const std::string &out)
{
    const size_t at = out.find("Protocol  : ");
    // The label is 12 characters long. With it at 0 and "TLSv1.2" after it, the newline is at 19
    // and the length is 19 - 0 - 12 = 7.
    return at == std::string::npos ? "" : out.substr(at + 12, out.find('\n', at) - at - 12);
}

TEST(InsTlsOpensslCtxTest, TakesIdentityTrustAndSessionFromItsInputs)
{
    auto trusted = instest::caList();
    auto session = instest::sessionOf(instest::leafIdentity().get(), trusted.get());
    auto options = instest::optionsOf();
    Ctx ctx = pb::adopt(ins___TlsOpensslCtxTryCreate(session.get(), options.get(), nullptr));
    ASSERT_TRUE(ctx);
    // Compared as pointers: the context gives back the very session and options it was made from,
    // which is how the stack's tests tell a rebuilt context from a kept one.
    EXPECT_EQ(pb::adopt(ins___TlsOpensslCtxCryX509Session(ctx.get())).get(), session.get());
    EXPECT_EQ(pb::adopt(ins___TlsOpensslCtxOptions(ctx.get())).get(), options.get());
    SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
    ASSERT_TRUE(ssl);
    auto leaf = instest::certificate("leaf.pem");
    ASSERT_TRUE(SSL_CTX_get0_certificate(ssl));
    EXPECT_EQ(X509_cmp(SSL_CTX_get0_certificate(ssl), cry___X509CertificatePeekOpensslX509(leaf.get())), 0);
    EXPECT_TRUE(SSL_CTX_get0_privatekey(ssl));
    // The chain is borrowed from the context and must not be freed. It holds the extra
    // certificates without the leaf, hence a count of 1.
    STACK_OF(X509) *chain = nullptr;
    ASSERT_EQ(SSL_CTX_get0_chain_certs(ssl, &chain), 1);
    ASSERT_EQ(sk_X509_num(chain), 1);
    auto ca = instest::certificate("ca.pem");
    EXPECT_EQ(X509_cmp(sk_X509_value(chain, 0), cry___X509CertificatePeekOpensslX509(ca.get())), 0);
    // The same store object as the session's, not a copy of its certificates.
    EXPECT_EQ(SSL_CTX_get_cert_store(ssl), cry___X509SessionPeekOpensslX509Store(session.get()));
    EXPECT_EQ(SSL_CTX_get_verify_mode(ssl), SSL_VERIFY_NONE);
    // With a partial chain allowed, a certificate in the trust store can end the chain even when
    // it is not self-signed.
    EXPECT_TRUE(X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(ssl)) & X509_V_FLAG_PARTIAL_CHAIN);
}

TEST(InsTlsOpensslCtxTest, SessionWithoutIdentityStillGivesAContext)
{
    // Two ways to have no identity: a session made with a null identity, and one made with an
    // identity that holds neither certificate nor key.
    for (bool withIdentity : {false, true}) {
        auto ident = pb::adopt(cryX509IdentityCreate());
        Ctx ctx = instest::contextOf(kTls, instest::sessionOf(withIdentity ? ident.get() : nullptr).get());
        ASSERT_TRUE(ctx) << withIdentity;
        SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
        EXPECT_FALSE(SSL_CTX_get0_certificate(ssl));
        EXPECT_FALSE(SSL_CTX_get0_privatekey(ssl));
    }
}

TEST(InsTlsOpensslCtxTest, ExtraCertificateTooWeakForTheLevelIsLeftOut)
{
    auto ident = instest::leafIdentity(true, false);
    // Only the certificate is replaced and the key stays. As a key that does not match fails the
    // context, weakleaf.pem has to carry the public half of that same key.
    cryX509IdentitySetCertificate(ident.ptr(), instest::certificate("weakleaf.pem").get());
    auto extra = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(extra.ptr(), instest::certificate("weak.pem").get());
    cryX509IdentitySetExtraCertificates(ident.ptr(), extra.get());
    auto session = instest::sessionOf(ident.get());
    // At level 0 the weak extra certificate is in the chain (1); at level 112 it is left out (0),
    // yet the context is still made.
    for (const auto &[level, chained] :
         {std::pair<PB_INT, int>{INS_STACK_OPENSSL_SECURITY_LEVEL_0, 1}, {INS_STACK_OPENSSL_SECURITY_LEVEL_112, 0}}) {
        // A plain copy for the lambda to capture, as some compilers refuse to capture a structured
        // binding.
        const PB_INT asked = level;
        Ctx ctx =
            instest::contextOf(kTls, session.get(), [&](auto o) { insStackOptionsSetOpensslSecurityLevel(o, asked); });
        ASSERT_TRUE(ctx) << level;
        STACK_OF(X509) *chain = nullptr;
        ASSERT_EQ(SSL_CTX_get0_chain_certs(ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get()), &chain), 1);
        // The chain pointer may be null when no certificate was added, which counts as 0.
        EXPECT_EQ(chain ? sk_X509_num(chain) : 0, chained) << level;
    }
}

TEST(InsTlsOpensslCtxTest, FlagsTurnVersionsAndSessionReuseOff)
{
    struct Case {
        PB_INT flags;
        // Options that must be set and options that must be clear. An option in neither mask is
        // not checked, so a row has to name what it relies on.
        uint64_t on, off;
    };
    const uint64_t all = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3;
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
        Ctx ctx = instest::leafContextOf(kTls, [&](auto o) { setFlags(o, c.flags); });
        ASSERT_TRUE(ctx) << c.flags;
        SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
        const uint64_t options = SSL_CTX_get_options(ssl);
        // SSL_OP_ALL is expected whatever the flags. For 4 | 8 the NO_TLSv1_2 and NO_TLSv1_3 bits
        // must be there too, while the next check wants NO_TLSv1 and NO_TLSv1_1 clear.
        EXPECT_EQ(options & (SSL_OP_ALL | c.on), (uint64_t)(SSL_OP_ALL | c.on)) << c.flags;
        EXPECT_EQ(options & c.off, 0u) << c.flags;
        const bool reuse = !(c.flags & 128);
        EXPECT_EQ(SSL_CTX_get_session_cache_mode(ssl), reuse ? SSL_SESS_CACHE_SERVER : SSL_SESS_CACHE_OFF) << c.flags;
        // Two tickets is OpenSSL's default. Turning reuse off needs the count at 0 besides
        // SSL_OP_NO_TICKET, because with that option alone a TLS 1.3 server still sends tickets
        // that refer to its session cache.
        EXPECT_EQ(SSL_CTX_get_num_tickets(ssl), reuse ? 2u : 0u) << c.flags;
        EXPECT_EQ((options & SSL_OP_NO_TICKET) != 0, !reuse) << c.flags;
    }
}

TEST(InsTlsOpensslCtxTest, SecurityLevelsReadBack)
{
    const std::pair<PB_INT, int> cases[] = {
        {INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM, 2}, {INS_STACK_OPENSSL_SECURITY_LEVEL_0, 0},
        {INS_STACK_OPENSSL_SECURITY_LEVEL_80, 1},     {INS_STACK_OPENSSL_SECURITY_LEVEL_112, 2},
        {INS_STACK_OPENSSL_SECURITY_LEVEL_128, 3},
    };
    SSL_CTX *plain = SSL_CTX_new(TLS_method());
    // The SYSTEM row expects 2 because that is the library's default; a libssl built with another
    // default shows up here as the cause.
    EXPECT_EQ(SSL_CTX_get_security_level(plain), 2);  // libssl's own here
    SSL_CTX_free(plain);
    for (const auto &[level, openssl] : cases) {
        const PB_INT asked = level;
        Ctx ctx = instest::leafContextOf(kTls, [&](auto o) { insStackOptionsSetOpensslSecurityLevel(o, asked); });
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
        Ctx ctx = instest::contextOf(kTls, session.get(),
                                     [&](auto o) { insStackOptionsSetDisablePurposeVerification(o, disable); });
        ASSERT_TRUE(ctx);
        SSL_CTX *ssl = ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get());
        X509_STORE_CTX *verify = X509_STORE_CTX_new();
        // The issuer has to come from the context's own store, as no untrusted certificates are
        // passed along.
        ASSERT_EQ(X509_STORE_CTX_init(verify, SSL_CTX_get_cert_store(ssl),
                                      cry___X509CertificatePeekOpensslX509(client.get()), nullptr),
                  1);
        // The order decides the outcome: the defaults first bring in the server purpose, then set1
        // lays the values set in the context's parameters over them. The other way round, the
        // defaults would fill only what is still unset.
        X509_STORE_CTX_set_default(verify, "ssl_server");
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(verify), SSL_CTX_get0_param(ssl));
        // The client certificate fails on its purpose alone: with the purpose check disabled the
        // same chain verifies.
        EXPECT_EQ(X509_verify_cert(verify), disable ? 1 : 0) << disable;
        EXPECT_EQ(X509_STORE_CTX_get_error(verify), disable ? X509_V_OK : X509_V_ERR_INVALID_PURPOSE) << disable;
        X509_STORE_CTX_free(verify);
        ERR_clear_error();
    }
}

TEST(InsTlsOpensslCtxTest, EveryContextOfTheProcessSharesOneSessionIdContext)
{
    Ctx first = instest::leafContextOf(kTls);
    // Differs from the first in its session object and its flags, so an id derived from either
    // would not match.
    Ctx second = instest::contextOf(kTls, instest::sessionOf(instest::leafIdentity().get()).get(),
                                    [](auto o) { setFlags(o, 4); });
    ASSERT_TRUE(first && second);
    const std::string id = serverSessionIdContext(ins___TlsOpensslCtxPeekOpensslSslCtx(first.get()));
    EXPECT_EQ(id, serverSessionIdContext(ins___TlsOpensslCtxPeekOpensslSslCtx(second.get())));
    // 32 bytes is also the longest session-id context OpenSSL accepts.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
}

TEST(InsTlsOpensslCtxTest, RefusalsFailTheContextWithANotableLine)
{
    instest::expectRefusals("INS___TLS_OPENSSL_CTX", "ins___TlsOpensslCtxTryCreate()",
                            [](cryX509Session *session, struct insStackOptions *options) {
                                // Reports only whether a context was made; the temporary reference
                                // releases it at once.
                                return bool(pb::adopt(ins___TlsOpensslCtxTryCreate(session, options, nullptr)));
                            });
}

TEST(InsTlsOpensslCtxTest, CipherListsEqualTheOpensslCommands)
{
    const std::pair<PB_INT, const char *> cases[] = {
        {3, "HIGH:!aNULL:!eNULL:@STRENGTH"},
        {3 | 256, "HIGH:MEDIUM:!aNULL:!eNULL:@STRENGTH"},
        {3 | 64, "HIGH:!DH:!ECDH:!aNULL:!eNULL:@STRENGTH"},
        {3 | 64 | 256, "HIGH:MEDIUM:!DH:!ECDH:!aNULL:!eNULL:@STRENGTH"},
    };
    // The built-in stack builds contexts of its own in the background. Waiting for it first keeps
    // their trace streams out of the recordings below.
    instest::awaitBuiltinStack();
    for (const auto &[flags, list] : cases) {
        const PB_INT asked = flags;
        trtest::RecordingBackend rec(0);
        // A new backend is also shown streams that already existed, so the lines recorded before
        // the context is made are skipped.
        const size_t from = rec.lines().size();
        Ctx ctx = instest::leafContextOf(kTls, [&](auto o) { setFlags(o, asked); });
        ASSERT_TRUE(ctx) << list;
        std::string expected;
        // The command expands the same list with the installed library, so the expectation follows
        // that library instead of a fixed set of names. With -s and -tls1_2 it lists the ciphers
        // usable at that version.
        EXPECT_TRUE(crytest::run(std::string("openssl ciphers -s -tls1_2 '") + list + "'", &expected)) << expected;
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        EXPECT_EQ(instest::cipherNames(ins___TlsOpensslCtxPeekOpensslSslCtx(ctx.get())), expected) << list;
        // The cipher list is the stream's sole message, so a warning added to a successful build
        // fails this too.
        EXPECT_EQ(instest::streamTrace(rec, "INS___TLS_OPENSSL_CTX", from).messages,
                  std::vector<std::string>{std::string("[ins___TlsOpensslCtxTryCreate()] ciphers: ") + list});
    }
}

TEST(InsTlsOpensslCtxTest, ServesTheVersionsFlagsAndLevelsAllow)
{
    struct Case {
        PB_INT flags, level;
        const char *client;
        const char *protocol;  // "" when refused
    };
    const PB_INT system = INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM, zero = INS_STACK_OPENSSL_SECURITY_LEVEL_0;
    // Lowers the client's own security level so that it is willing to offer TLS 1.1; the refusals
    // in the rows using it then come from the server's settings.
    const char *old = "-tls1_1 -cipher DEFAULT@SECLEVEL=0";
    // TLS 1.1 needs both the flags and the level to allow it: with flags 0 and level 0 it
    // connects, flags 3 refuse it even at level 0, and the system level refuses it even with flags
    // 0. Flags 15 leave no version to agree on.
    const Case cases[] = {
        {3, system, "-tls1_2", "TLSv1.2"}, {3, system, "-tls1_3", "TLSv1.3"},
        {3, system, "-tls1_1", ""},        {3, zero, old, ""},
        {0, zero, old, "TLSv1.1"},         {0, system, old, ""},
        {15, system, "-tls1_2", ""},       {15, system, "-tls1_3", ""},
        {8, system, "-tls1_3", ""},        {8, system, "-tls1_2", "TLSv1.2"},
        {4, system, "-tls1_3", "TLSv1.3"},
    };
    for (const Case &c : cases) {
        Ctx ctx = instest::leafContextOf(kTls, [&](auto o) {
            setFlags(o, c.flags);
            insStackOptionsSetOpensslSecurityLevel(o, c.level);
        });
        ASSERT_TRUE(ctx);
        TlsServer server(ctx.get());
        bool connected = false;
        const std::string out = server.client(c.client, &connected);
        const std::string row = std::to_string(c.flags) + " " + std::to_string(c.level) + " " + c.client;
        // An empty protocol stands for a refusal, so the row then expects no connection.
        EXPECT_EQ(connected, *c.protocol != 0) << row << "\n" << out;
        if (connected) EXPECT_EQ(protocolOf(out), c.protocol) << row;
    }
}

TEST(InsTlsOpensslCtxTest, ShowsTheIdentitysExtraCertificates)
{
    for (bool withExtra : {true, false}) {
        Ctx ctx = instest::contextOf(kTls, instest::sessionOf(instest::leafIdentity(true, withExtra).get()).get());
        ASSERT_TRUE(ctx);
        TlsServer server(ctx.get());
        bool connected = false;
        const std::string out = server.client("-showcerts", &connected);
        // s_client carries on after a failed verification unless told otherwise, so the connection
        // succeeds although no CA is given to it.
        ASSERT_TRUE(connected) << out;
        EXPECT_NE(out.find(instest::pemText("leaf.pem")), std::string::npos) << out;
        EXPECT_EQ(out.find(instest::pemText("ca.pem")) != std::string::npos, withExtra) << out;
        // s_client numbers the certificates it received from 0, the leaf, so the CA sent as an
        // extra certificate is entry 1.
        EXPECT_EQ(out.find(" 1 s:CN = ins test CA") != std::string::npos, withExtra) << out;
    }
}

TEST(InsTlsOpensslCtxTest, SessionsResumeOnlyOnTheContextThatMadeThem)
{
    const std::string dir = crytest::tempDir("ins_tls_resume");
    auto session = instest::sessionOf(instest::leafIdentity().get());
    Ctx made = instest::contextOf(kTls, session.get());
    /* Another stack of the process, with the same session-id context. */
    Ctx otherStack = instest::contextOf(kTls, instest::sessionOf(instest::leafIdentity().get()).get());
    /* Rebuilt when the trust changed. */
    Ctx newTrust =
        instest::contextOf(kTls, instest::sessionOf(instest::leafIdentity().get(), instest::caList().get()).get());
    // Shares the session object with the first context, so reuse being off is what sets it apart.
    Ctx noReuse = instest::contextOf(kTls, session.get(), [](auto o) { setFlags(o, 3 | 128); });
    ASSERT_TRUE(made && otherStack && newTrust && noReuse);

    struct Case {
        const char *what;
        ins___TlsOpensslCtx *first, *second;
        const char *second_state;
    };
    // A session can be resumed with the ticket keys and cache of the SSL_CTX that made it, and
    // each context has its own. The shared session-id context therefore does not make another
    // stack's session resumable, and a rebuilt context starts afresh.
    const Case cases[] = {
        {"same context", made.get(), made.get(), "Reused"},
        {"another stack", made.get(), otherStack.get(), "New"},
        {"after a trust change", made.get(), newTrust.get(), "New"},
        {"reuse off", noReuse.get(), noReuse.get(), "New"},
    };
    for (const Case &c : cases) {
        const std::string file = dir + "/session.pem";
        bool connected = false;
        {
            // This server is gone before the second starts, on a port of its own. The "same
            // context" row still resumes, since what resumption needs lives in the context and not
            // in the server.
            TlsServer server(c.first);
            // TLS 1.2 is forced because its session is complete with the handshake, whereas in TLS
            // 1.3 the ticket arrives afterwards. The file is written anew for each row.
            const std::string out = server.client("-tls1_2 -sess_out " + file, &connected);
            ASSERT_TRUE(connected) << c.what << "\n" << out;
            EXPECT_NE(out.find("New, TLSv1.2"), std::string::npos) << c.what;
        }
        TlsServer server(c.second);
        const std::string out = server.client("-tls1_2 -sess_in " + file, &connected);
        ASSERT_TRUE(connected) << c.what << "\n" << out;
        // s_client starts its summary with "New" or "Reused" and the version. A refused session is
        // no error: the handshake falls back to a full one, so connected is true in the "New" rows
        // as well.
        EXPECT_NE(out.find(std::string(c.second_state) + ", TLSv1.2"), std::string::npos) << c.what << "\n" << out;
    }
}

}  // namespace
}  // namespace ins_tls_openssl_ctx_test

/* The DTLS context and its cookies: what the context takes from the session and the options, a
   key that does not match its certificate and a refused cipher list failing it, cookies against
   Python's SHA2-256 of their text, the callbacks through a BIO that only names a peer, and a
   listening server of the context (DTLSv1_listen over loopback UDP) that a client of libssl
   reaches with the cookie made for its address. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "cry/support/cry_test_support.h"
#include "in/base/in_address.h"
#include "in/udp/in_udp_address.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/support/ins_openssl_ctx_test_support.h"
#include "pb/base/pb_identifier.h"
#include "support/pb_test_support.h"

namespace ins_dtls_openssl_ctx_test {
namespace {

using Ctx = pb::Ref<ins___DtlsOpensslCtx>;

// The create function as a value: contextOf and leafContextOf take it as an argument, so the same
// helpers can build a context from whichever create function a test hands them.
constexpr auto kDtls = ins___DtlsOpensslCtxTryCreate;

pb::Ref<inUdpAddress> udpAddress(const char *host, PB_INT port)
{
    auto address = pb::adopt(inAddressTryCreateFromCstr(host, -1));
    EXPECT_TRUE(address) << host;
    return pb::adopt(inUdpAddressCreate(address.get(), port));
}

// Gives 64 lower-case hex digits for the 32-byte digest, the same form as Python's hexdigest(), so
// the two can be compared as plain strings.
std::string cookieHex(inUdpAddress *address) { return crytest::hexOf(ins___DtlsOpensslCtxCookieTryEncode(address)); }

/* SHA2-256 of the text, by Debian's Python. */
std::string pythonSha256(const std::string &text)
{
    std::string out;
    // The text goes to the shell between single quotes, so it must not hold one itself; a key of
    // hex digits and a printed address never do. The empty end argument keeps the newline out of
    // the output, which would otherwise make every comparison fail.
    EXPECT_TRUE(
        crytest::run("/usr/bin/python3 -c 'import hashlib, sys; "
                     "print(hashlib.sha256(sys.argv[1].encode()).hexdigest(), end=\"\")' '" +
                         text + "'",
                     &out))
        << out;
    return out;
}

/* A BIO that carries no data and only answers the peer request, as the DTLS BIO does. */
struct PeerBio {
    // Large enough for either address family; length says how many of its bytes count, and
    // peerBioCtrl copies exactly those.
    sockaddr_storage peer{};
    socklen_t length = 0;
};

// Copies the address into the caller's buffer and returns its size, so ptr needs room for the
// larger family, sockaddr_in6. The other control requests get 0, the usual answer of a BIO that
// does not support them.
long peerBioCtrl(BIO *bio, int cmd, long, void *ptr)
{
    if (cmd != BIO_CTRL_DGRAM_GET_PEER) return 0;
    auto *state = (PeerBio *)BIO_get_data(bio);
    memcpy(ptr, &state->peer, state->length);
    return state->length;
}

BIO_METHOD *peerBioMethod()
{
    // Made on the first call and kept until the process ends. Each BIO_get_new_index() uses up one
    // of a limited range of type numbers, so the method is shared by all PeerSsl objects rather
    // than made for each.
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "peer stand-in");
        BIO_meth_set_ctrl(m, peerBioCtrl);
        // BIO_new() gives up and returns null when the create hook returns 0, so it has to return
        // 1 even though there is nothing to allocate. The peer's data is attached later, with
        // BIO_set_data().
        BIO_meth_set_create(m, [](BIO *b) {
            BIO_set_init(b, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

/* An SSL object of the context whose read BIO names the peer host:port. */
struct PeerSsl {
    // The BIO keeps a plain pointer to this member, so a PeerSsl must stay where it was built: a
    // copy or a move would leave the BIO pointing at the old object.
    PeerBio state;
    SSL *ssl = nullptr;

    PeerSsl(SSL_CTX *ctx, const char *host, int port)
    {
        if (strchr(host, ':')) {
            auto *sa = (sockaddr_in6 *)&state.peer;
            sa->sin6_family = AF_INET6;
            sa->sin6_port = htons((uint16_t)port);
            inet_pton(AF_INET6, host, &sa->sin6_addr);
            state.length = sizeof *sa;
        } else {
            auto *sa = (sockaddr_in *)&state.peer;
            sa->sin_family = AF_INET;
            sa->sin_port = htons((uint16_t)port);
            inet_pton(AF_INET, host, &sa->sin_addr);
            state.length = sizeof *sa;
        }
        ssl = SSL_new(ctx);
        BIO *bio = BIO_new(peerBioMethod());
        BIO_set_data(bio, &state);
        // With the same BIO given for reading and writing, SSL_set_bio() takes over a single
        // reference, so the SSL object owns the BIO and nothing here frees it separately.
        SSL_set_bio(ssl, bio, bio);
    }
    // Frees the BIO along with the SSL object. The destructor body runs before the members go, so
    // state is still there while the BIO is being freed.
    ~PeerSsl() { SSL_free(ssl); }
};

/* A non-blocking UDP socket bound to a free loopback port. */
int udpSocket(sockaddr_in *bound)
{
    // Non-blocking because one thread drives both ends in the handshake test: a call that waited
    // for the other end's datagram would never return, as that end could not run meanwhile.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the kernel picks a free one here, and getsockname() below is what
    // tells the caller which.
    EXPECT_EQ(bind(fd, (sockaddr *)&addr, sizeof addr), 0);
    socklen_t len = sizeof *bound;
    getsockname(fd, (sockaddr *)bound, &len);
    return fd;
}

/* The cookie of the HelloVerifyRequest a client received (the message with its 12-byte DTLS
   header: type 3, ..., version, cookie length, cookie). */
void keepCookie(int writing, int, int contentType, const void *buf, size_t len, SSL *, void *arg)
{
    const auto *msg = (const unsigned char *)buf;
    // The callback sees both directions and all record types, so everything else is dropped first.
    // After the 12-byte header come two version bytes, which puts the cookie length at offset 14
    // and the cookie at 15; a 32-byte cookie makes a message of 47 bytes. The length check comes
    // before any read of msg.
    if (writing || contentType != SSL3_RT_HANDSHAKE || len < 15 || msg[0] != DTLS1_MT_HELLO_VERIFY_REQUEST) return;
    *(std::string *)arg = crytest::hex(pb::adopt(pbBufferCreateFromBytesCopy(msg + 15, msg[14])).get());
}

TEST(InsDtlsOpensslCtxTest, TakesIdentityTrustAndOptionsFromItsInputs)
{
    auto session = instest::sessionOf(instest::leafIdentity().get(), instest::caList().get());
    auto options = instest::optionsOf();
    Ctx ctx = pb::adopt(ins___DtlsOpensslCtxTryCreate(session.get(), options.get(), nullptr));
    ASSERT_TRUE(ctx);
    // The getters return a reference the caller must release, hence the adopt. Comparing pointers
    // shows that the context holds the very objects it was given, not copies of them.
    EXPECT_EQ(pb::adopt(ins___DtlsOpensslCtxCryX509Session(ctx.get())).get(), session.get());
    EXPECT_EQ(pb::adopt(ins___DtlsOpensslCtxOptions(ctx.get())).get(), options.get());
    SSL_CTX *ssl = ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get());
    ASSERT_TRUE(ssl);
    EXPECT_TRUE(SSL_CTX_get0_certificate(ssl));
    EXPECT_TRUE(SSL_CTX_get0_privatekey(ssl));
    STACK_OF(X509) *chain = nullptr;
    ASSERT_EQ(SSL_CTX_get0_chain_certs(ssl, &chain), 1);
    // libssl lists only the extra certificates here, not the leaf itself, which was checked above.
    EXPECT_EQ(sk_X509_num(chain), 1);
    EXPECT_EQ(SSL_CTX_get_security_level(ssl), 2);
    // With this flag a chain may end at a trusted certificate that is not self-signed, so a
    // trusted intermediate is enough.
    EXPECT_TRUE(X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(ssl)) & X509_V_FLAG_PARTIAL_CHAIN);
    // Both low mode bits must be set, as one alone gives 1 or 2 and fails. Further mode bits are
    // ignored.
    EXPECT_EQ(SSL_CTX_get_mode(ssl) & 3, 3);
    EXPECT_EQ(SSL_CTX_get_verify_mode(ssl), SSL_VERIFY_NONE);
}

// An end that only connects needs no certificate of its own, so a session without one must yield a
// context with neither certificate nor key instead of null.
TEST(InsDtlsOpensslCtxTest, SessionWithoutIdentityStillGivesAContext)
{
    Ctx ctx = instest::contextOf(kDtls, instest::sessionOf(nullptr).get());
    ASSERT_TRUE(ctx);
    EXPECT_FALSE(SSL_CTX_get0_certificate(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get())));
    EXPECT_FALSE(SSL_CTX_get0_privatekey(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get())));
}

TEST(InsDtlsOpensslCtxTest, FlagsTurnDtlsVersionsAndSessionReuseOff)
{
    struct Case {
        PB_INT flags;
        // Option bits that must be set and bits that must be clear. A bit in neither mask is not
        // checked, as with the ticket bit in the row for 15.
        uint64_t on, off;
    };
    const uint64_t versions = SSL_OP_NO_DTLSv1 | SSL_OP_NO_DTLSv1_2;
    const Case cases[] = {
        {3, 0, versions | SSL_OP_NO_TICKET},
        /* The TLS versions are another context's. */
        {15, 0, versions},
        {16, SSL_OP_NO_DTLSv1, SSL_OP_NO_DTLSv1_2},
        {32, SSL_OP_NO_DTLSv1_2, SSL_OP_NO_DTLSv1},
        {16 | 32 | 128, versions | SSL_OP_NO_TICKET, 0},
    };
    for (const Case &c : cases) {
        Ctx ctx = instest::leafContextOf(kDtls, [&](auto o) { insStackOptionsSetFlags(o, c.flags); });
        ASSERT_TRUE(ctx) << c.flags;
        SSL_CTX *ssl = ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get());
        // SSL_OP_ALL and the cookie exchange are required in every row, whatever the flags.
        // Comparing the masked options with the whole mask demands each bit; a mere non-zero test
        // would pass with one of them.
        const uint64_t on = SSL_OP_ALL | SSL_OP_COOKIE_EXCHANGE | c.on;
        EXPECT_EQ(SSL_CTX_get_options(ssl) & on, on) << c.flags;
        EXPECT_EQ(SSL_CTX_get_options(ssl) & c.off, 0u) << c.flags;
        // Bit 128 disables session reuse. It has to reach the session cache and the ticket count
        // as well as SSL_OP_NO_TICKET, since each is a separate setting; 2 tickets is libssl's own
        // default.
        const bool reuse = !(c.flags & 128);
        EXPECT_EQ(SSL_CTX_get_session_cache_mode(ssl), reuse ? SSL_SESS_CACHE_SERVER : SSL_SESS_CACHE_OFF) << c.flags;
        EXPECT_EQ(SSL_CTX_get_num_tickets(ssl), reuse ? 2u : 0u) << c.flags;
    }
}

TEST(InsDtlsOpensslCtxTest, CookiesAreTheDigestOfKeyAndPeerAddress)
{
    ASSERT_TRUE(ins___DtlsOpensslCtxCookieId);
    const std::string key = pbtest::textOf(pbIdentifierString(ins___DtlsOpensslCtxCookieId));
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos) << key;
    struct Case {
        const char *host;
        PB_INT port;
        const char *text;
    };
    const Case cases[] = {
        {"127.0.0.1", 4433, "127.0.0.1:4433"},
        {"127.0.0.1", 4434, "127.0.0.1:4434"},
        {"::1", 4433, "[::1]:4433"},
        {"2001:db8::a7", 65535, "[2001:DB8::A7]:65535"},  // the address prints upper case
    };
    std::vector<std::string> seen;
    for (const Case &c : cases) {
        auto address = udpAddress(c.host, c.port);
        const std::string cookie = cookieHex(address.get());
        EXPECT_EQ(cookie, pythonSha256(key + ":" + c.text)) << c.text;
        // The same address must give the same cookie again within a run, because the server
        // recomputes it when the client returns instead of remembering what it sent.
        EXPECT_EQ(cookie, cookieHex(address.get())) << c.text;
        for (const std::string &other : seen) EXPECT_NE(cookie, other) << c.text;
        seen.push_back(cookie);
    }
}

/* Run in a fresh program by the next test: the cookie of one address in that run. */
TEST(InsDtlsOpensslCtxTest, DISABLED_PrintsACookie)
{
    // The DISABLED_ prefix keeps this out of an ordinary run. The next test searches the output
    // for the cookie= mark, so the two must change together.
    std::printf("cookie=%s\n", cookieHex(udpAddress("127.0.0.1", 4433).get()).c_str());
}

TEST(InsDtlsOpensslCtxTest, CookiesOfAnotherRunDiffer)
{
    std::string out;
    ASSERT_TRUE(crytest::runSelf("InsDtlsOpensslCtxTest.DISABLED_PrintsACookie", "", &out)) << out;
    const size_t at = out.find("cookie=");
    ASSERT_NE(at, std::string::npos) << out;
    // Skips the 7 characters of the mark and takes 64 hex digits, two for each of the 32 bytes.
    // The length check matters: a cut-off output would also differ from this run's cookie and let
    // the last comparison pass for nothing.
    const std::string other = out.substr(at + 7, 64);
    EXPECT_EQ(other.size(), 64u);
    EXPECT_NE(other, cookieHex(udpAddress("127.0.0.1", 4433).get()));
}

TEST(InsDtlsOpensslCtxTest, CallbacksMakeAndCheckThePeersCookie)
{
    Ctx ctx = instest::leafContextOf(kDtls);
    ASSERT_TRUE(ctx);
    SSL_CTX *sslCtx = ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get());
    for (const auto &[host, port] : {std::pair<const char *, int>{"127.0.0.1", 5000}, {"::1", 5000}}) {
        PeerSsl peer(sslCtx, host, port);
        // Zeroed because the 33-byte offer below also reads the byte after the cookie, which the
        // callback does not fill.
        unsigned char cookie[DTLS1_COOKIE_LENGTH + 1] = {};
        unsigned int length = 0;
        ASSERT_EQ(ins___DtlsOpensslCtxCookieGenerate(peer.ssl, cookie, &length), 1) << host;
        ASSERT_EQ(length, 32u);
        EXPECT_EQ(crytest::hex(pb::adopt(pbBufferCreateFromBytesCopy(cookie, 32)).get()),
                  cookieHex(udpAddress(host, port).get()))
            << host;

        struct Offer {
            const char *what;
            std::vector<unsigned char> bytes;
            int verified;
        };
        // The change sits in the last byte, so a comparison that stops early would miss it. The
        // 31-byte and 33-byte offers agree with the cookie as far as both reach, so only a check
        // of the length refuses them.
        std::vector<unsigned char> flipped(cookie, cookie + 32);
        flipped[31] ^= 1;
        std::vector<unsigned char> longer(cookie, cookie + 33);
        const Offer offers[] = {
            {"own", std::vector<unsigned char>(cookie, cookie + 32), 1},
            {"31 bytes", std::vector<unsigned char>(cookie, cookie + 31), 0},
            {"33 bytes", longer, 0},
            {"one bit off", flipped, 0},
            {"empty", {}, 0},
        };
        for (const Offer &o : offers)
            EXPECT_EQ(ins___DtlsOpensslCtxCookieVerify(peer.ssl, o.bytes.data(), (unsigned int)o.bytes.size()),
                      o.verified)
                << host << " " << o.what;
        // Same host, port 5001 instead of 5000: a cookie is good for one address and port
        // together, not for the whole host.
        PeerSsl otherPort(sslCtx, host, port + 1);
        EXPECT_EQ(ins___DtlsOpensslCtxCookieVerify(otherPort.ssl, cookie, 32), 0) << host;
    }
}

TEST(InsDtlsOpensslCtxTest, RefusalsFailTheContextWithANotableLine)
{
    instest::expectRefusals("INS___DTLS_OPENSSL_CTX", "ins___DtlsOpensslCtxTryCreate()",
                            [](cryX509Session *session, insStackOptions *options) {
                                // Only whether a context came out is reported; the context itself
                                // is released before the lambda returns.
                                return bool(pb::adopt(ins___DtlsOpensslCtxTryCreate(session, options, nullptr)));
                            });
}

TEST(InsDtlsOpensslCtxTest, ListeningServerAnswersWithThePeersCookie)
{
    Ctx ctx = instest::leafContextOf(kDtls);
    ASSERT_TRUE(ctx);
    sockaddr_in serverAddr{}, clientAddr{};
    const int serverFd = udpSocket(&serverAddr), clientFd = udpSocket(&clientAddr);
    // Connecting the socket fixes where the client's datagrams go, but the BIO does not notice it
    // by itself. BIO_ctrl_set_connected() below tells it, so that it sends without naming an
    // address.
    ASSERT_EQ(connect(clientFd, (sockaddr *)&serverAddr, sizeof serverAddr), 0);

    SSL *server = SSL_new(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get()));
    // BIO_NOCLOSE leaves both descriptors to the test, which closes them at the end after the SSL
    // objects are gone.
    BIO *serverBio = BIO_new_dgram(serverFd, BIO_NOCLOSE);
    SSL_set_bio(server, serverBio, serverBio);
    SSL_CTX *clientCtx = SSL_CTX_new(DTLS_client_method());
    SSL *client = SSL_new(clientCtx);
    BIO *clientBio = BIO_new_dgram(clientFd, BIO_NOCLOSE);
    BIO_ctrl_set_connected(clientBio, &serverAddr);
    SSL_set_bio(client, clientBio, clientBio);
    // SSL_do_handshake() fails on an object with no role. The client gets its role here, the
    // server from DTLSv1_listen().
    SSL_set_connect_state(client);
    std::string offered;
    SSL_set_msg_callback(client, keepCookie);
    SSL_set_msg_callback_arg(client, &offered);

    BIO_ADDR *peer = BIO_ADDR_new();
    bool listened = false, clientDone = false, serverDone = false;
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            // The client's first hello has no cookie and is answered with a HelloVerifyRequest;
            // its second hello carries the cookie, and only then does DTLSv1_listen() return 1.
            // From there the same SSL object goes on with the handshake. Listening must stop at
            // that point, because another call would clear the state it has just set up.
            if (!clientDone) clientDone = SSL_do_handshake(client) == 1;
            if (!listened)
                listened = DTLSv1_listen(server, peer) == 1;
            else if (!serverDone)
                serverDone = SSL_do_handshake(server) == 1;
            return clientDone && serverDone;
        },
        "both ends' handshakes"));
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &clientAddr.sin_addr, host, sizeof host);
    // The port is turned to host order for udpAddress(), while BIO_ADDR_rawport() below returns
    // network order and is compared with sin_port as it stands.
    EXPECT_EQ(offered, cookieHex(udpAddress(host, ntohs(clientAddr.sin_port)).get()));
    EXPECT_EQ(BIO_ADDR_rawport(peer), clientAddr.sin_port);
    // Without a finished handshake there may be no session to read, and the failed wait has
    // already been reported. The id is compared by length rather than as a C string, since it may
    // hold zero bytes.
    if (serverDone) {
        unsigned int length = 0;
        const unsigned char *id = SSL_SESSION_get0_id_context(SSL_get_session(server), &length);
        EXPECT_EQ(std::string((const char *)id, length),
                  std::string(ins___DtlsOpensslCtxIdCstr, (size_t)ins___DtlsOpensslCtxIdLength));
        EXPECT_EQ(length, 32u);
    }
    BIO_ADDR_free(peer);
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientCtx);
    close(clientFd);
    close(serverFd);
    // Calls that had to be retried may leave entries in the thread's error queue, where a later
    // test could take them for its own.
    ERR_clear_error();
}

}  // namespace
}  // namespace ins_dtls_openssl_ctx_test

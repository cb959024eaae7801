/* DTLS sessions on ios a wire joins: the cookie exchange and the association it makes, datagrams
   of unknown and known peers, termination, the bound of the listen queue, and a stack without a
   DTLS context. */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <openssl/ssl.h>

#include "cry/support/cry_test_support.h"
#include "ins/base/ins_mode.h"
#include "ins/dtls/ins_dtls_channel_private.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/dtls/ins_dtls_session_private.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/stack/ins_stack_private.h"
#include "ins/support/ins_dtls_pair_test_support.h"
#include "pb/base/pb_buffer.h"
#include "support/pb_test_support.h"

namespace ins_dtls_session_test {
namespace {

using namespace instest::dtls;

constexpr int kClientHello = 1;
constexpr int kHelloVerifyRequest = 3;

std::string text(pbBuffer *adopted)
{
    auto buffer = pb::adopt(adopted);
    return buffer ? std::string((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()))
                  : "(null)";
}

void send(insDtlsChannel *channel, const std::string &data)
{
    insDtlsChannelSend(channel, pb::adopt(pbBufferCreateFromBytesCopy(data.data(), (PB_INT)data.size())).get());
}

std::string receive(insDtlsChannel *channel)
{
    pb::Ref<pbBuffer> buffer;
    within([&] { return (buffer = pb::adopt(insDtlsChannelReceive(channel))).get() != nullptr; });
    return text(buffer.release());
}

long count(const std::vector<int> &types, int type) { return std::count(types.begin(), types.end(), type); }

/* The client's hellos, each message once ("-" without a cookie, "c" with it), and in plain how
   many went without a cookie, copies included. A slow handshake lets the client's timer send a
   hello again, byte for byte, and the server answers such a copy as it did the first. */
std::string helloKinds(const Pair &pair, long *plain)
{
    std::string kinds;
    std::set<std::string> seen;
    *plain = 0;
    for (const Pair::Hello &hello : pair.clientHellos()) {
        *plain += !hello.cookie;
        if (seen.insert(hello.message).second) kinds += hello.cookie ? "c" : "-";
    }
    return kinds;
}

/* Whatever a case made is gone once it is released: no association or session outlives it. */
class DtlsSessionTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(dtlsObjectsGone()) << liveDtlsObjects() << " DTLS objects left"; }
};

/* One HelloVerifyRequest, then one server-side channel for the peer's address; both ends active
   and validated, their certificates the other's, data both ways. */
TEST_F(DtlsSessionTest, CookieExchangeMakesOneServerChannel)
{
    Pair pair({});
    auto client = pair.connect();
    ASSERT_TRUE(client);
    auto server = pair.accept();
    ASSERT_TRUE(server);
    EXPECT_EQ(insDtlsChannelMode(server.get()), INS_MODE_SERVER);
    EXPECT_EQ(insDtlsChannelMode(client.get()), INS_MODE_CLIENT);
    EXPECT_TRUE(inUdpAddressEquals(pb::adopt(insDtlsChannelRemoteAddress(server.get())).get(), pair.clientAddress.get()));
    ASSERT_TRUE(activeWithoutError(client.get()));
    ASSERT_TRUE(activeWithoutError(server.get()));
    long plain = 0;
    EXPECT_EQ(helloKinds(pair, &plain), "-c");
    EXPECT_EQ(count(pair.types(1), kHelloVerifyRequest), plain);
    EXPECT_EQ(pair.types(1).front(), kHelloVerifyRequest);
    EXPECT_FALSE(insDtlsSessionListen(pair.server.get()));

    EXPECT_TRUE(cryX509CertificateEquals(pb::adopt(insDtlsChannelPeerCertificate(client.get())).get(),
                                         certificate("server").get()));
    EXPECT_TRUE(cryX509CertificateEquals(pb::adopt(insDtlsChannelPeerCertificate(server.get())).get(),
                                         certificate("client").get()));
    EXPECT_TRUE(insDtlsChannelHasVerifiedCertificateChain(client.get()));
    EXPECT_FALSE(insDtlsChannelSessionReused(client.get()));

    send(client.get(), "hello");
    EXPECT_EQ(receive(server.get()), "hello");
    send(server.get(), "world");
    EXPECT_EQ(receive(client.get()), "world");
}

/* A session without the server flag answers nobody it does not know. */
TEST_F(DtlsSessionTest, ClientOnlySessionDropsUnknownPeers)
{
    Pair pair({.serverFlags = 0});
    auto client = pair.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(within([&] { return count(pair.types(0), kClientHello) >= 1; }));
    usleep(300 * 1000);
    EXPECT_EQ(pair.wire->carried(1), 0);
    EXPECT_FALSE(insDtlsSessionListen(pair.server.get()));
    EXPECT_FALSE(insDtlsChannelActive(client.get()));
}

/* The ClientHello with the cookie, sent again once the association exists, goes to the
   association: no new cookie exchange, no second channel. */
TEST_F(DtlsSessionTest, KnownPeerBypassesTheListeningSsl)
{
    std::mutex mutex;
    std::vector<pb::Ref<inUdpPacket>> hellos;
    Pair pair({.filter = [&](int direction, inUdpPacket *packet) {
        if (direction == 0 && handshakeType(packet) == kClientHello) {
            std::lock_guard<std::mutex> lock(mutex);
            hellos.push_back(pb::retain(packet));
        }
        return true;
    }});
    auto client = pair.connect();
    auto server = pair.accept();
    ASSERT_TRUE(server);
    ASSERT_TRUE(activeWithoutError(client.get()));
    long plain = 0;
    ASSERT_EQ(helloKinds(pair, &plain), "-c");
    pb::Ref<inUdpPacket> withCookie;
    {
        // Once the client had the cookie, it sent no hello without it.
        std::lock_guard<std::mutex> lock(mutex);
        withCookie = hellos.back();
    }
    auto payload = pb::adopt(inUdpPacketPayload(withCookie.get()));
    insDtlsIoReceiveWrite(pair.serverIo.get(),
                          pb::adopt(inUdpPacketCreateWithPayload(pair.clientAddress.get(), payload.get())).get());
    usleep(300 * 1000);
    EXPECT_EQ(count(pair.types(1), kHelloVerifyRequest), plain);
    EXPECT_FALSE(insDtlsSessionListen(pair.server.get()));
}

/* Terminate ends an idle session at once; one with an association when its last one goes, and no
   association registers in between. */
TEST_F(DtlsSessionTest, TerminateEndsWithTheLastAssociation)
{
    struct Row {
        const char *name;
        bool withAssociation;
    };
    for (const Row &row : {Row{"idle", false}, Row{"with association", true}}) {
        SCOPED_TRACE(row.name);
        Pair pair({});
        pb::Ref<insDtlsChannel> client, server;
        if (row.withAssociation) {
            client = pair.connect();
            server = pair.accept();
            ASSERT_TRUE(activeWithoutError(client.get()));
        }
        insDtlsSessionTerminate(pair.client.get());
        EXPECT_EQ(insDtlsSessionEnd(pair.client.get()), !row.withAssociation);
        EXPECT_FALSE(insDtlsChannelTryCreate(pair.client.get(), nullptr, udpAddress("127.0.0.1", 7000).get(), nullptr));
        if (!row.withAssociation) continue;
        // The association winds down on its own; the session ends once it is freed.
        EXPECT_TRUE(within([&] { return insDtlsChannelEnd(client.get()); }));
        EXPECT_FALSE(insDtlsSessionEnd(pair.client.get()));
        client = nullptr;
        EXPECT_TRUE(within([&] { return insDtlsSessionEnd(pair.client.get()); }));
    }
}

/* A stack whose DTLS context could not be made (key and certificate do not match) gives no
   session. */
TEST_F(DtlsSessionTest, NoDtlsContextGivesNoSession)
{
    auto stack = instest::dtls::stack({.identity = "server", .identityKey = "client"});
    ASSERT_FALSE(pb::adopt(ins___StackDtlsOpensslCtx(stack.get())));
    auto io = pb::adopt(insDtlsIoCreate());
    EXPECT_FALSE(pb::adopt(insDtlsSessionTryCreateWithIo(stack.get(), INS_DTLS_FLAG_SERVER, loopbackStack().get(),
                                                         io.get(), nullptr, nullptr)));
}

/* The ClientHello of a raw client SSL with the cookie of address spliced in: what a peer at that
   address sends after the HelloVerifyRequest. */
class CookieHello {
public:
    explicit CookieHello(insStack *stack)
    {
        auto ctx = pb::adopt(ins___StackDtlsOpensslCtx(stack));
        SSL *ssl = SSL_new(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get()));
        BIO *rbio = BIO_new(BIO_s_mem());
        BIO *wbio = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, rbio, wbio);
        SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
        DTLS_set_link_mtu(ssl, 1500);
        SSL_connect(ssl);
        char *data = nullptr;
        const long length = BIO_get_mem_data(wbio, &data);
        hello_.assign(data, data + length);
        SSL_free(ssl);
    }

    pb::Ref<inUdpPacket> from(inUdpAddress *address) const
    {
        auto cookie = pb::adopt(ins___DtlsOpensslCtxCookieTryEncode(address));
        std::vector<uint8_t> out(hello_);
        // Record header 13, handshake header 12, version 2, random 32, then the session id.
        const size_t sessionIdAt = 13 + 12 + 2 + 32;
        const size_t cookieAt = sessionIdAt + 1 + out[sessionIdAt];
        const auto n = (size_t)pbBufferLength(cookie.get());
        out[cookieAt] = (uint8_t)n;
        out.insert(out.begin() + cookieAt + 1, pbBufferBacking(cookie.get()), pbBufferBacking(cookie.get()) + n);
        auto grow = [&](size_t at, int bytes) {
            size_t value = 0;
            for (int i = 0; i < bytes; i++) value = value << 8 | out[at + i];
            value += n;
            for (int i = bytes - 1; i >= 0; i--, value >>= 8) out[at + i] = (uint8_t)value;
        };
        grow(11, 2);  // record length
        grow(14, 3);  // handshake length
        grow(22, 3);  // fragment length
        return pb::adopt(inUdpPacketCreateWithPayloadBytes(address, out.data(), (PB_INT)out.size()));
    }

private:
    std::vector<uint8_t> hello_;
};

/* 10^4 peers that passed the cookie exchange for a user who never listens: 64 associations wait,
   the others are dropped with their SSL objects. */
TEST_F(DtlsSessionTest, ListenQueueHoldsAtMost64)
{
    auto stack = instest::dtls::stack({});
    auto io = pb::adopt(insDtlsIoCreate());
    auto session = pb::adopt(
        insDtlsSessionTryCreateWithIo(stack.get(), INS_DTLS_FLAG_SERVER, loopbackStack().get(), io.get(), nullptr, nullptr));
    ASSERT_TRUE(session);
    CookieHello hello(stack.get());
    for (int i = 0; i < 10000; i++) {
        auto address = udpAddress("10." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250) + ".1", 1000 + i % 50000);
        insDtlsIoReceiveWrite(io.get(), hello.from(address.get()).get());
        // The io holds 256 datagrams: give the session time to take them.
        if (i % 128 == 127) within([&] { return !ins___DtlsIoReceiveReadable(io.get()); });
    }
    ASSERT_TRUE(within([&] { return !ins___DtlsIoReceiveReadable(io.get()); }));
    int listened = 0;
    auto listen = [&] {
        while (auto channel = pb::adopt(insDtlsSessionListen(session.get()))) listened++;
        return listened >= 64;
    };
    EXPECT_TRUE(within(listen));
    usleep(200 * 1000);  // time for a 65th to show
    listen();
    EXPECT_EQ(listened, 64);
}

}  // namespace
}  // namespace ins_dtls_session_test

/* DTLS-SRTP: the profile names, the options and their store form, what configuring an SSL object
   offers, the set-up's members and store form, and the set-ups both ends of one handshake over
   the DTLS BIO derive. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "cry/support/cry_test_support.h"
#include "ins/base/ins_mode.h"
#include "ins/dtls/ins_dtls_srtp_options.h"
#include "ins/dtls/ins_dtls_srtp_options_private.h"
#include "ins/dtls/ins_dtls_srtp_setup.h"
#include "ins/dtls/ins_dtls_srtp_setup_private.h"
#include "ins/support/ins_dtls_io_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ins_dtls_srtp_test {
namespace {

// Builds option masks and set-ups in memory and checks them through getters, text and stores, then
// runs real handshakes between two in-process endpoints to see what keys come out. Profiles are
// bit flags: optionsWith turns a mask into an options object, configuring writes it onto an SSL,
// and after the handshake the set-up is read back from that SSL. Configuring has to come before
// the handshake, because SRTP is negotiated in the hellos. The tests share no objects, but the
// OpenSSL error queue belongs to the thread, so code that configures an SSL clears it.
constexpr PB_INT kF8_80 = INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80;
constexpr PB_INT kF8_32 = INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_32;
constexpr PB_INT kCm80 = INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80;
constexpr PB_INT kCm32 = INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32;

// The setter takes the address of the reference, not the object, because it may put a different
// object there when the old one is shared.
pb::Ref<insDtlsSrtpOptions> optionsWith(PB_INT profiles)
{
    auto options = pb::adopt(insDtlsSrtpOptionsCreate());
    insDtlsSrtpOptionsSetProfiles(options.ptr(), profiles);
    return options;
}

TEST(InsDtlsSrtpTest, ProfileNames)
{
    // Only the low four bits are known profiles, so 0xff comes down to 15.
    EXPECT_EQ(insDtlsSrtpProfilesNormalize(0xff), 15);
    // 0x1c is 16 + 8 + 4. The unknown 16 is dropped without an error, and the remaining 12 is the
    // two AES-CM profiles.
    EXPECT_EQ(pbtest::textOf(insDtlsSrtpProfilesToString(0x1c)),
              "INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80|INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32");
    EXPECT_EQ(pbtest::textOf(insDtlsSrtpProfilesToString(kF8_32 | kF8_80)),
              "INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80|INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_32");
    EXPECT_EQ(insDtlsSrtpProfilesFromString(crytest::str("INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_32").get()), kF8_32);
}

TEST(InsDtlsSrtpTest, OptionsStoreFormAndRestore)
{
    auto options = pb::adopt(insDtlsSrtpOptionsCreate());
    EXPECT_EQ(insDtlsSrtpOptionsProfiles(options.get()), 0);
    // The expected text is parsed and printed again by the same helpers, so the comparison is
    // about content and not about layout. No profiles is stored as an empty string, not as a
    // missing key.
    EXPECT_EQ(pbtest::storeText(pb::adopt(insDtlsSrtpOptionsStore(options.get())).get()),
              pbtest::storeText(pbtest::storeFromText("profiles \"\"").get()));

    // A second reference to the same object. The set below must leave it at 0, which shows that
    // setting on a shared object changes a copy.
    auto shared = options;
    insDtlsSrtpOptionsSetProfiles(options.ptr(), 0x1c);
    EXPECT_EQ(insDtlsSrtpOptionsProfiles(options.get()), kCm80 | kCm32);
    EXPECT_EQ(insDtlsSrtpOptionsProfiles(shared.get()), 0);
    auto copy = pb::adopt(insDtlsSrtpOptionsCreateFrom(options.get()));
    EXPECT_EQ(insDtlsSrtpOptionsProfiles(copy.get()), kCm80 | kCm32);

    auto store = pb::adopt(insDtlsSrtpOptionsStore(options.get()));
    EXPECT_EQ(pbtest::storeText(store.get()),
              pbtest::storeText(pbtest::storeFromText("profiles \"INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80|"
                                                      "INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32\"")
                                    .get()));

    // Restoring options is lenient: unknown names are skipped while known ones beside them are
    // kept, and a missing key counts as no profiles. An options object comes back in each row.
    struct Case {
        const char *store;
        PB_INT profiles;
    } cases[] = {
        {"profiles \"INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80|INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32\"",
         kCm80 | kCm32},
        {"profiles \"INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80|NO_SUCH_PROFILE\"", kCm80},
        {"profiles \"NO_SUCH_PROFILE\"", 0},
        {"profiles \"\"", 0},
        {"other 1", 0},
    };
    for (const Case &c : cases) {
        auto restored = pb::adopt(insDtlsSrtpOptionsRestore(pbtest::storeFromText(c.store).get()));
        EXPECT_EQ(insDtlsSrtpOptionsProfiles(restored.get()), c.profiles) << c.store;
    }
}

/* The profile names set on an SSL object, colon-separated. */
std::string offered(SSL *ssl)
{
    std::string names;
    STACK_OF(SRTP_PROTECTION_PROFILE) *profiles = SSL_get_srtp_profiles(ssl);
    // The list may be null when no profiles were set, which gives an empty string here. It still
    // belongs to OpenSSL, so it is not freed.
    for (int i = 0; profiles && i < sk_SRTP_PROTECTION_PROFILE_num(profiles); i++)
        names += std::string(names.empty() ? "" : ":") + sk_SRTP_PROTECTION_PROFILE_value(profiles, i)->name;
    return names;
}

TEST(InsDtlsSrtpTest, ConfiguringOffersAesCmWhenLibsslRefusesF8)
{
    // libssl 3 has no F8 profile: a list naming one is refused (an error on the queue), and the
    // AES-CM names alone are set.
    struct Case {
        PB_INT profiles;
        const char *offered;
        bool refused;
    } cases[] = {
        {kCm80 | kCm32, "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32", false},
        {kCm32, "SRTP_AES128_CM_SHA1_32", false},
        {kCm80, "SRTP_AES128_CM_SHA1_80", false},
        {15, "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32", true},
        {kF8_32 | kCm32, "SRTP_AES128_CM_SHA1_32", true},
        {kF8_80, "", true},
    };
    auto ctx = instest::dtlsClientCtx();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profiles);
        // A new SSL for each row, so that profiles set by an earlier row cannot show up in a later
        // one.
        instest::Ssl ssl(SSL_new(ctx.get()));
        // ERR_peek_error returns the oldest entry, so an error left from before would hide the one
        // this row looks for.
        ERR_clear_error();
        ins___DtlsSrtpOptionsConfigureSsl(optionsWith(c.profiles).get(), ssl.get());
        EXPECT_EQ(offered(ssl.get()), c.offered);
        // With an empty queue the peeked code is 0, whose reason does not match, so rows without a
        // refusal compare false.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()) == SSL_R_SRTP_UNKNOWN_PROTECTION_PROFILE, c.refused);
        ERR_clear_error();
    }
}

pb::Ref<pbBuffer> bytes(const std::string &raw) { return crytest::bytes(raw); }

TEST(InsDtlsSrtpTest, SetupMembersAndStoreForm)
{
    // Thirty bytes, the size of a 16-byte AES-128 key followed by a 14-byte salt.
    auto send = bytes("0123456789abcdefghijklmnopqrst");
    auto receive = bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    auto setup = pb::adopt(insDtlsSrtpSetupCreate(kCm32, send.get(), receive.get()));
    EXPECT_EQ(insDtlsSrtpSetupProfile(setup.get()), kCm32);
    EXPECT_EQ(crytest::raw(pb::adopt(insDtlsSrtpSetupKeySaltSend(setup.get())).get()), "0123456789abcdefghijklmnopqrst");

    // From here on shared must keep the first values while setup is changed. The one-byte buffers
    // set below also show that the setters do not insist on thirty bytes.
    auto shared = setup;
    insDtlsSrtpSetupSetProfile(setup.ptr(), kF8_80);
    insDtlsSrtpSetupSetKeySaltReceive(setup.ptr(), bytes("r").get());
    EXPECT_EQ(insDtlsSrtpSetupProfile(shared.get()), kCm32);
    EXPECT_EQ(crytest::raw(pb::adopt(insDtlsSrtpSetupKeySaltReceive(shared.get())).get()),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    insDtlsSrtpSetupSetKeySaltSend(setup.ptr(), bytes("s").get());

    auto store = pb::adopt(insDtlsSrtpSetupStore(setup.get()));
    // Key material is stored as Base64: the single byte "s" becomes "cw==" and "r" becomes "cg==".
    EXPECT_EQ(pbtest::storeText(store.get()),
              pbtest::storeText(pbtest::storeFromText("profile \"INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80\"\n"
                                                      "keySaltSend \"cw==\"\nkeySaltReceive \"cg==\"")
                                    .get()));
    auto restored = pb::adopt(insDtlsSrtpSetupTryRestore(store.get()));
    ASSERT_TRUE(restored);
    EXPECT_EQ(pbtest::storeText(pb::adopt(insDtlsSrtpSetupStore(restored.get())).get()), pbtest::storeText(store.get()));
    auto copy = pb::adopt(insDtlsSrtpSetupCreateFrom(setup.get()));
    EXPECT_EQ(pbtest::storeText(pb::adopt(insDtlsSrtpSetupStore(copy.get())).get()), pbtest::storeText(store.get()));
}

// Unlike the options, a set-up is restored strictly. It needs exactly one known profile and both
// key buffers, and anything else gives null instead of a partly filled object.
TEST(InsDtlsSrtpTest, SetupRestoreRefusesWhatIsNotOneProfileAndBase64)
{
    const std::string keys = "keySaltSend \"cw==\"\nkeySaltReceive \"cg==\"\n";
    // The first row is the valid form, and the others each spoil one thing in it: the profile is
    // missing, doubled, unknown or empty, or a key is malformed or absent. A lone "c" fails
    // because one Base64 character cannot make up a byte.
    struct Case {
        std::string store;
        bool restores;
    } cases[] = {
        {keys + "profile \"INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32\"", true},
        {keys, false},
        {keys + "profile \"INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32|INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80\"",
         false},
        {keys + "profile \"NO_SUCH_PROFILE\"", false},
        {keys + "profile \"\"", false},
        {"keySaltSend \"not base64!\"\nkeySaltReceive \"cg==\"\nprofile \"INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80\"",
         false},
        {"keySaltSend \"cw==\"\nkeySaltReceive \"c\"\nprofile \"INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80\"", false},
        {"keySaltSend \"cw==\"\nprofile \"INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80\"", false},
        {"keySaltReceive \"cw==\"\nprofile \"INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80\"", false},
    };
    for (const Case &c : cases) {
        auto restored = pb::adopt(insDtlsSrtpSetupTryRestore(pbtest::storeFromText(c.store).get()));
        EXPECT_EQ(bool(restored), c.restores) << c.store;
    }
}

/* Set-ups of both ends of one handshake, each configured with its profiles (0: no SRTP). */
struct Derived {
    pb::Ref<insDtlsSrtpSetup> client, server;
};

Derived handshakeWith(PB_INT clientProfiles, PB_INT serverProfiles)
{
    auto clientCtx = instest::dtlsClientCtx();
    auto serverCtx = instest::dtlsServerCtx();
    auto clientAddress = instest::udpAddress("127.0.0.1", 40000);
    auto serverAddress = instest::udpAddress("127.0.0.1", 40001);
    auto client = instest::endpoint(clientCtx.get(), true, clientAddress.get(), serverAddress.get());
    // The server end is given no peer address, while the client end knows where to send from the
    // start.
    auto server = instest::endpoint(serverCtx.get(), false, serverAddress.get(), nullptr);
    if (clientProfiles) ins___DtlsSrtpOptionsConfigureSsl(optionsWith(clientProfiles).get(), client.ssl.get());
    if (serverProfiles) ins___DtlsSrtpOptionsConfigureSsl(optionsWith(serverProfiles).get(), server.ssl.get());
    // A list with F8 names leaves an error on the queue even though the AES-CM names were set.
    // SSL_get_error consults that queue, so a stale entry could make a good handshake look failed.
    ERR_clear_error();
    // EXPECT and not ASSERT, since ASSERT macros return without a value and this function has to
    // return one.
    EXPECT_TRUE(instest::handshake(client, server));
    // Both ends export the same keying material, and the mode says which half is the sending one.
    // The endpoints are locals, so the set-ups have to be made here, before the SSL objects go.
    return {pb::adopt(ins___DtlsSrtpSetupTryCreateFromOpensslSsl(client.ssl.get(), INS_MODE_CLIENT)),
            pb::adopt(ins___DtlsSrtpSetupTryCreateFromOpensslSsl(server.ssl.get(), INS_MODE_SERVER))};
}

// Takes over the reference a getter returns, so callers pass the getter's result without adopting
// it first.
std::string hexOf(pbBuffer *adopted) { return crytest::hexOf(adopted); }

TEST(InsDtlsSrtpTest, BothEndsOfAHandshakeDeriveMirroredSetups)
{
    // When both ends know both AES-CM profiles, the 80-bit tag is selected. A client mask of 15
    // still works, because its refused F8 names fall away and the AES-CM ones are offered. If
    // either end has no profiles, nothing is selected.
    struct Case {
        PB_INT client, server, selected;
    } cases[] = {
        {kCm80 | kCm32, kCm80 | kCm32, kCm80},
        {kCm32, kCm80 | kCm32, kCm32},
        {15, kCm32, kCm32},
        {kCm80 | kCm32, 0, 0},
        {0, kCm80, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.client) + " " + std::to_string(c.server));
        Derived d = handshakeWith(c.client, c.server);
        // handshakeWith has already checked that the handshake succeeded, so a missing SRTP
        // agreement costs only the set-up and not the connection.
        if (!c.selected) {
            EXPECT_FALSE(d.client);
            EXPECT_FALSE(d.server);
            continue;
        }
        ASSERT_TRUE(d.client);
        ASSERT_TRUE(d.server);
        EXPECT_EQ(insDtlsSrtpSetupProfile(d.client.get()), c.selected);
        EXPECT_EQ(insDtlsSrtpSetupProfile(d.server.get()), c.selected);
        const std::string clientSend = hexOf(insDtlsSrtpSetupKeySaltSend(d.client.get()));
        const std::string clientReceive = hexOf(insDtlsSrtpSetupKeySaltReceive(d.client.get()));
        // Sixty hex digits are thirty bytes, key and salt together.
        EXPECT_EQ(clientSend.size(), 60u);
        // Without this, a set-up that used one half for both directions would still pass the
        // mirror checks below.
        EXPECT_NE(clientSend, clientReceive);
        EXPECT_EQ(clientSend, hexOf(insDtlsSrtpSetupKeySaltReceive(d.server.get())));
        EXPECT_EQ(clientReceive, hexOf(insDtlsSrtpSetupKeySaltSend(d.server.get())));
    }
}

// The DeathTest suffix makes GoogleTest run this suite ahead of the ordinary ones. Each call
// aborts in a child process, so the objects made here stay usable for the next row.
TEST(InsDtlsSrtpDeathTest, Misuse)
{
    auto buf = bytes("k");
    auto setup = pb::adopt(insDtlsSrtpSetupCreate(kCm80, buf.get(), buf.get()));
    auto ctx = instest::dtlsClientCtx();
    instest::Ssl ssl(SSL_new(ctx.get()));
    const std::string file = "source/ins/dtls/ins_dtls_srtp_setup";
    const std::string options = "source/ins/dtls/ins_dtls_srtp_options";
    // Each row pairs a call with the source file and the checked expression its abort report must
    // name, so an abort for another reason does not pass. Here 16 is fatal, though normalizing an
    // options mask would just drop it, and 12 is the two AES-CM profiles at once. The SSL never
    // shook hands, so the row with mode 2 must be stopped by the argument check.
    struct Case {
        const char *what;
        std::function<void()> call;
        std::string file, expression;
    } cases[] = {
        {"two profiles", [&] { insDtlsSrtpSetupCreate(kCm80 | kCm32, buf.get(), buf.get()); }, file,
         "oneProfile( profile )"},
        {"no profile", [&] { insDtlsSrtpSetupCreate(0, buf.get(), buf.get()); }, file, "oneProfile( profile )"},
        {"unknown profile", [&] { insDtlsSrtpSetupCreate(16, buf.get(), buf.get()); }, file, "oneProfile( profile )"},
        {"null send", [&] { insDtlsSrtpSetupCreate(kCm80, nullptr, buf.get()); }, file, "keySaltSend"},
        {"null receive", [&] { insDtlsSrtpSetupCreate(kCm80, buf.get(), nullptr); }, file, "keySaltReceive"},
        {"set two profiles", [&] { insDtlsSrtpSetupSetProfile(setup.ptr(), 12); }, file, "oneProfile( profile )"},
        {"set null buffer", [&] { insDtlsSrtpSetupSetKeySaltSend(setup.ptr(), nullptr); }, file, "keySalt"},
        {"mode 2", [&] { ins___DtlsSrtpSetupTryCreateFromOpensslSsl(ssl.get(), 2); }, file, "INS_MODE_OK( mode )"},
        {"null SSL", [] { ins___DtlsSrtpSetupTryCreateFromOpensslSsl(nullptr, INS_MODE_CLIENT); }, file, "ssl"},
        {"configure null SSL", [&] { ins___DtlsSrtpOptionsConfigureSsl(optionsWith(kCm80).get(), nullptr); },
         options, "ssl"},
        {"configure null options", [&] { ins___DtlsSrtpOptionsConfigureSsl(nullptr, ssl.get()); }, options,
         "options"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.what;
}

}  // namespace
}  // namespace ins_dtls_srtp_test

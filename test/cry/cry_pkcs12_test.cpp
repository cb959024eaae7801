/* PKCS#12 containers against the openssl command and Python's cryptography: containers openssl
   makes (default and 3DES/SHA-1 algorithms, empty password) read as openssl shows them, ours read
   by both in the same order, round trips, every diagnostic with its code, key derivations over
   the work limit refused before they run, and threads that fail at once each with their own
   text. */
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/pkcs12/cry_pkcs12.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_pkcs12_test {

namespace {

using Names = std::vector<std::string>;
using Password = std::optional<std::string>;
using crytest::fixturePath;

const Names kChain = {"inter", "root", "direct"};
constexpr char kMacFailure[] = "PKCS12_parse() failed: error:11800071:PKCS12 routines::mac verify failure";

pb::Ref<cryPkeyPrivate> key(const std::string &name)
{
    auto pem = crytest::pemOfFile(fixturePath(name + ".key"));
    EXPECT_TRUE(pem) << name;
    return pem ? pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())) : nullptr;
}

std::string dir()
{
    static const std::string d = crytest::tempDir("pkcs12");
    return d;
}

std::string openssl(const std::string &args)
{
    std::string out;
    EXPECT_TRUE(crytest::run("openssl " + args, &out)) << args << "\n" << out;
    return out;
}

std::string passArg(const Password &password) { return "pass:" + password.value_or(""); }

/* The data (hex) of each PEM block of a text, in order. */
std::vector<std::string> blocksOf(const std::string &text)
{
    std::vector<std::string> blocks;
    for (size_t at = text.find("-----BEGIN"); at != std::string::npos; at = text.find("-----BEGIN", at + 1)) {
        const size_t end = text.find("-----", text.find("-----END", at) + 8) + 5;
        auto pem = pb::adopt(cryPemTryDecode(crytest::bytes(text.substr(at, end - at)).get()));
        EXPECT_TRUE(pem) << text.substr(at, end - at);
        if (pem) blocks.push_back(crytest::hexOf(cryPemData(pem.get())));
    }
    return blocks;
}

std::string hexOf(cryPem *adopted)
{
    auto pem = pb::adopt(adopted);
    return crytest::hexOf(cryPemData(pem.get()));
}

std::string keyHex(cryPkcs12 *p12) { return hexOf(cryPkeyPrivatePem(pb::adopt(cryPkcs12PrivateKey(p12)).get())); }
std::string certHex(cryPkcs12 *p12) { return hexOf(cryX509CertificatePem(pb::adopt(cryPkcs12Certificate(p12)).get())); }

std::vector<std::string> listHex(cryX509Certificates *certs)
{
    std::vector<std::string> hexes;
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(certs); i++)
        hexes.push_back(hexOf(cryX509CertificatePem(pb::adopt(cryX509CertificatesCertificateAt(certs, i)).get())));
    return hexes;
}

std::vector<std::string> extrasHex(cryPkcs12 *p12) { return listHex(pb::adopt(cryPkcs12Certificates(p12)).get()); }

/* The fixture's leaf with its key and the named extra certificates. */
pb::Ref<cryPkcs12> leafContainer(const Names &extra)
{
    auto cert = crytest::fixtureCertificate("leaf");
    return pb::adopt(cryPkcs12TryCreate(cert.get(), key("leaf").get(), crytest::fixtureCertificates(extra).get()));
}

pb::Ref<pbString> passwordString(const Password &password) { return password ? crytest::str(*password) : nullptr; }

std::string textOf(pbString *borrowed) { return borrowed ? pbtest::textOf(pbStringRetain(borrowed)) : "null"; }

struct Parsed {
    pb::Ref<cryPkcs12> p12;
    std::string diagnostics;
    uint64_t code;
};

/* Parses with diagnostics and code both set beforehand, to see which the call replaces. */
Parsed parse(pbBuffer *der, const Password &password)
{
    auto diagnostics = crytest::str("before");
    uint64_t code = 77;
    auto p12 = pb::adopt(cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(der, passwordString(password).get(),
                                                                            diagnostics.ptr(), &code));
    return {p12, textOf(diagnostics.get()), code};
}

Parsed parseFile(const std::string &path, const Password &password)
{
    return parse(crytest::bytes(crytest::readFile(path)).get(), password);
}

/* `openssl pkcs12 -export` of the leaf, its key and the chain certificates, with args. */
std::string exportLeaf(const std::string &name, const std::string &args, bool chain = true)
{
    static const std::string chainFile = [] {
        const std::string path = dir() + "/chain.pem";
        std::string text;
        for (const std::string &n : kChain) text += crytest::readFile(fixturePath(n + ".pem"));
        crytest::writeFile(path, text);
        return path;
    }();
    const std::string path = dir() + "/" + name + ".p12";
    openssl("pkcs12 -export -inkey " + fixturePath("leaf.key") + " -in " + fixturePath("leaf.pem") +
            (chain ? " -certfile " + chainFile : "") + " " + args + " -out " + path);
    return path;
}

TEST(CryPkcs12Test, ReadsContainersOfOpenssl)
{
    struct Row {
        const char *name;
        const char *args;
        Password password;
        bool chain;
    } rows[] = {
        {"default", "-passout pass:pw", "pw", true},
        {"3des", "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -passout pass:pw", "pw", true},
        {"empty", "-passout pass:", "", true},
        {"empty-none", "-passout pass:", std::nullopt, true},
        {"alone", "-passout pass:pw", "pw", false},
        {"iterations", "-iter 100000 -passout pass:pw", "pw", true},
    };
    const std::vector<std::string> chain = listHex(crytest::fixtureCertificates(kChain).get());
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = exportLeaf(r.name, r.args, r.chain);
        const std::string in = " -in " + path + " -passin " + passArg(r.password);
        Parsed parsed = parseFile(path, r.password);
        ASSERT_TRUE(parsed.p12) << parsed.diagnostics;
        EXPECT_EQ(parsed.diagnostics, "before");
        EXPECT_EQ(parsed.code, 0u);

        const std::string keyText = openssl("pkcs12 -nocerts -nodes" + in + " | openssl pkey");
        EXPECT_EQ(std::vector<std::string>{keyHex(parsed.p12.get())}, blocksOf(keyText));
        EXPECT_TRUE(cryPkeyPrivateEquals(pb::adopt(cryPkcs12PrivateKey(parsed.p12.get())).get(), key("leaf").get()));
        EXPECT_EQ(std::vector<std::string>{certHex(parsed.p12.get())},
                  blocksOf(openssl("pkcs12 -clcerts -nokeys" + in)));
        const std::vector<std::string> extras = blocksOf(openssl("pkcs12 -cacerts -nokeys" + in));
        EXPECT_EQ(extrasHex(parsed.p12.get()), extras);
        EXPECT_EQ(extras, r.chain ? chain : std::vector<std::string>{});
    }
}

/* Both outside readers find in our containers what we put there, extras in list order. */
TEST(CryPkcs12Test, OpensslAndPythonReadOurs)
{
    auto p12 = leafContainer(kChain);
    ASSERT_TRUE(p12);
    const Password passwords[] = {"pw", std::nullopt, "", "p\xc3\xa4sswort"};
    int n = 0;
    for (const Password &password : passwords) {
        SCOPED_TRACE(password.value_or("(none)"));
        auto der = pb::adopt(cryPkcs12TryEncode(p12.get(), passwordString(password).get()));
        ASSERT_TRUE(der);
        const std::string path = dir() + "/ours" + std::to_string(n++) + ".p12";
        crytest::writeFile(path, crytest::raw(der.get()));
        const std::string in = " -in " + path + " -passin '" + passArg(password) + "'";

        const std::vector<std::string> info = blocksOf(openssl("pkcs12 -info -nodes" + in));
        std::vector<std::string> expected = {keyHex(p12.get()), certHex(p12.get())};
        for (const std::string &extra : extrasHex(p12.get())) expected.push_back(extra);
        // -info prints the certificates first: the leaf, then the extras; the key last.
        ASSERT_EQ(info.size(), expected.size());
        EXPECT_EQ(info.back(), expected.front());
        EXPECT_EQ(std::vector<std::string>(info.begin(), info.end() - 1),
                  std::vector<std::string>(expected.begin() + 1, expected.end()));
        EXPECT_EQ(blocksOf(openssl("pkcs12 -cacerts -nokeys" + in)), extrasHex(p12.get()));

        std::vector<std::string> python;
        pbtest::forEachPeerLine("test/cry/cry_pkcs12_peer.py", {"load", path, password ? passArg(password) : "-"},
                                (int)expected.size(), [&](const auto &f) { python.push_back(f.at(1)); });
        EXPECT_EQ(python, expected);
    }
}

TEST(CryPkcs12Test, RoundTripsKeepTheOrder)
{
    const Names lists[] = {{}, {"inter"}, kChain, {"direct", "root", "inter"}};
    const Password passwords[] = {std::nullopt, "", "pw"};
    for (const Names &names : lists) {
        auto p12 = leafContainer(names);
        ASSERT_TRUE(p12);
        for (const Password &password : passwords) {
            SCOPED_TRACE(password.value_or("(none)") + " " + std::to_string(names.size()));
            pb::Ref<cryPkcs12> current = p12;
            // Twice: a reader that reversed the list would restore it on the second pass.
            for (int pass = 0; pass < 2; pass++) {
                auto der = pb::adopt(cryPkcs12TryEncode(current.get(), passwordString(password).get()));
                ASSERT_TRUE(der);
                Parsed parsed = parse(der.get(), password);
                ASSERT_TRUE(parsed.p12) << parsed.diagnostics;
                EXPECT_EQ(keyHex(parsed.p12.get()), keyHex(p12.get()));
                EXPECT_EQ(certHex(parsed.p12.get()), certHex(p12.get()));
                EXPECT_EQ(extrasHex(parsed.p12.get()), extrasHex(p12.get()));
                current = parsed.p12;
            }
        }
    }
    // No password and the empty one are the same protection.
    auto p12 = leafContainer(kChain);
    auto none = pb::adopt(cryPkcs12TryEncode(p12.get(), nullptr));
    auto empty = pb::adopt(cryPkcs12TryEncode(p12.get(), crytest::str("").get()));
    EXPECT_TRUE(parse(none.get(), "").p12);
    EXPECT_TRUE(parse(empty.get(), std::nullopt).p12);
}

TEST(CryPkcs12Test, CreateStoreAndMembers)
{
    auto leaf = crytest::fixtureCertificate("leaf");
    auto leafKey = key("leaf");
    EXPECT_FALSE(pb::adopt(cryPkcs12TryCreate(leaf.get(), key("direct").get(), nullptr)));
    auto p12 = pb::adopt(cryPkcs12TryCreate(leaf.get(), leafKey.get(), nullptr));
    ASSERT_TRUE(p12);
    auto extras = pb::adopt(cryPkcs12Certificates(p12.get()));
    ASSERT_TRUE(extras);
    EXPECT_EQ(cryX509CertificatesCertificatesLength(extras.get()), 0);
    EXPECT_TRUE(cryX509CertificateEquals(pb::adopt(cryPkcs12Certificate(p12.get())).get(), leaf.get()));
    EXPECT_TRUE(cryPkeyPrivateEquals(pb::adopt(cryPkcs12PrivateKey(p12.get())).get(), leafKey.get()));

    auto chain = crytest::fixtureCertificates(kChain);
    auto full = pb::adopt(cryPkcs12TryCreate(leaf.get(), leafKey.get(), chain.get()));
    auto store = pb::adopt(cryPkcs12Store(full.get()));
    EXPECT_EQ(pbStoreLength(store.get()), 3);
    const struct {
        const char *name;
        pb::Ref<pbStore> expected;
    } members[] = {{"privateKey", pb::adopt(cryPkeyPrivateStore(leafKey.get()))},
                   {"certificate", pb::adopt(cryX509CertificateStore(leaf.get()))},
                   {"certificates", pb::adopt(cryX509CertificatesStore(chain.get()))}};
    for (const auto &m : members) {
        auto sub = pb::adopt(pbStoreStoreCstr(store.get(), m.name, -1));
        ASSERT_TRUE(sub) << m.name;
        EXPECT_EQ(pbtest::storeText(sub.get()), pbtest::storeText(m.expected.get())) << m.name;
    }
    // An empty list is still there, as an empty array.
    auto bare = pb::adopt(cryPkcs12Store(p12.get()));
    auto none = pb::adopt(pbStoreStoreCstr(bare.get(), "certificates", -1));
    ASSERT_TRUE(none);
    EXPECT_EQ(pbStoreLength(none.get()), 0);
}

std::string randomBytes(size_t count)
{
    std::mt19937 rng(5);
    std::string bytes(count, '\0');
    for (char &b : bytes) b = (char)rng();
    return bytes;
}

/* A container that fails to parse, with the diagnostic and code it gives. */
struct Failing {
    const char *name;
    std::string der;
    Password password;
    std::string diagnostics;
    uint64_t code;
};

/* The full form fails as the row says and leaves nothing in the thread's queue. */
void expectFailure(const Failing &r)
{
    // A stale error of an earlier call is not taken for this call's.
    ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
    Parsed parsed = parse(crytest::bytes(r.der).get(), r.password);
    EXPECT_FALSE(parsed.p12);
    EXPECT_EQ(parsed.diagnostics, r.diagnostics);
    EXPECT_EQ(parsed.code, r.code);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(CryPkcs12Test, FailuresTellWhy)
{
    const std::string good = crytest::readFile(exportLeaf("fail-default", "-passout pass:pw"));
    const std::string noKey = dir() + "/nokey.p12", noCert = dir() + "/nocert.p12", legacy = dir() + "/legacy.p12";
    openssl("pkcs12 -export -nokeys -in " + fixturePath("leaf.pem") + " -passout pass:pw -out " + noKey);
    openssl("pkcs12 -export -nocerts -inkey " + fixturePath("leaf.key") + " -passout pass:pw -out " + noCert);
    openssl("pkcs12 -export -legacy -inkey " + fixturePath("leaf.key") + " -in " + fixturePath("leaf.pem") +
            " -passout pass:pw -out " + legacy);
    const Failing rows[] = {
        {"wrong password", good, "wrong", kMacFailure, 0x11800071},
        {"no password", good, std::nullopt, kMacFailure, 0x11800071},
        {"random bytes", randomBytes(1000), "pw", "d2i_PKCS12_bio() failed", 0},
        {"empty", "", "pw", "d2i_PKCS12_bio() failed", 0},
        {"cut short", good.substr(0, good.size() / 2), "pw", "d2i_PKCS12_bio() failed", 0},
        {"no key", crytest::readFile(noKey), "pw", "PKCS12_parse() returned no private key!", 0},
        {"no certificate", crytest::readFile(noCert), "pw", "PKCS12_parse() returned no certificate!", 0},
        // libcrypto would take the password up to U+0000, which opens this container.
        {"password holding U+0000", good, std::string("pw\0x", 4), "the password holds U+0000", 0},
        // RC2-40 needs the legacy provider, which the default configuration leaves out.
        {"legacy", crytest::readFile(legacy), "pw",
         "PKCS12_parse() failed: error:0308010C:digital envelope routines::unsupported", 0x0308010C},
    };
    for (const Failing &r : rows) {
        SCOPED_TRACE(r.name);
        expectFailure(r);

        // The shorter forms fail alike; without a variable nothing is written.
        auto der = crytest::bytes(r.der);
        auto password = passwordString(r.password);
        EXPECT_FALSE(pb::adopt(cryPkcs12TryCreateFromBuffer(der.get(), password.get())));
        pb::Ref<pbString> diagnostics;
        EXPECT_FALSE(
            pb::adopt(cryPkcs12TryCreateFromBufferWithDiagnostics(der.get(), password.get(), diagnostics.ptr())));
        EXPECT_EQ(textOf(diagnostics.get()), r.diagnostics);
        uint64_t code = 5;
        EXPECT_FALSE(
            pb::adopt(cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(der.get(), password.get(), nullptr, &code)));
        EXPECT_EQ(code, r.code);
    }
}

/* The DER INTEGER 65536, the count `-iter 65536` writes. */
const std::string kCount65536("\x02\x03\x01\x00\x00", 5);

/* der with its index-th count 65536 set to count, which takes as many bytes. */
std::string withCount(std::string der, int index, uint32_t count)
{
    const std::string &pattern = kCount65536;
    size_t at = der.find(pattern);
    for (int i = 0; i < index && at != std::string::npos; i++) at = der.find(pattern, at + 1);
    EXPECT_NE(at, std::string::npos) << index;
    if (at == std::string::npos) return der;
    for (int i = 0; i < 3; i++) der[at + 2 + i] = (char)(count >> (16 - 8 * i));
    return der;
}

std::string derOf(unsigned char *der, int length)
{
    std::string out(length > 0 ? (const char *)der : "", (size_t)std::max(length, 0));
    OPENSSL_free(der);
    return out;
}

/* A container libcrypto builds as other makers may: the leaf's certificate and its key once per
   count, each key bag's count set to that count, all in one part encrypted with safeNid (2048
   iterations), under a 2048-iteration MAC. */
std::string keysInOnePart(const std::vector<uint32_t> &counts, int safeNid, const char *password)
{
    auto leafKey = key("leaf");
    auto leaf = crytest::fixtureCertificate("leaf");
    STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
    EXPECT_TRUE(PKCS12_add_cert(&bags, cry___X509CertificatePeekOpensslX509(leaf.get())));
    for (uint32_t count : counts) {
        PKCS12_SAFEBAG *bag = PKCS12_add_key(&bags, cry___PkeyPrivatePeekOpensslEvpPkey(leafKey.get()), 0, 65536,
                                             NID_aes_256_cbc, password);
        EXPECT_TRUE(bag);
        unsigned char *der = nullptr;
        const int length = i2d_PKCS12_SAFEBAG(bag, &der);
        const std::string patched = withCount(derOf(der, length), 0, count);
        const unsigned char *at = (const unsigned char *)patched.data();
        EXPECT_TRUE(sk_PKCS12_SAFEBAG_set(bags, sk_PKCS12_SAFEBAG_num(bags) - 1,
                                          d2i_PKCS12_SAFEBAG(nullptr, &at, (long)patched.size())));
        PKCS12_SAFEBAG_free(bag);
    }
    STACK_OF(PKCS7) *safes = nullptr;
    EXPECT_TRUE(PKCS12_add_safe(&safes, bags, safeNid, 2048, password));
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    PKCS12 *p12 = PKCS12_add_safes(safes, 0);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    EXPECT_TRUE(p12);
    EXPECT_EQ(PKCS12_set_mac(p12, password, -1, nullptr, 0, 2048, nullptr), 1);
    unsigned char *der = nullptr;
    const int length = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    return derOf(der, length);
}

/* A derivation of more than 2,000,000 iterations, or more than 6,000,000 in all, is refused
   before libcrypto runs any, wherever the container names it; at the limit it runs (and then
   the MAC over the changed count fails). */
TEST(CryPkcs12Test, WorkOverTheLimitIsRefusedFirst)
{
    const std::string base = crytest::readFile(exportLeaf("iter65536", "-iter 65536 -passout pass:pw"));
    // The certificates' part, the key, the MAC: three counts, no more.
    EXPECT_EQ(withCount(base, 2, 65536), base);
    EXPECT_EQ(base.find(kCount65536, base.rfind(kCount65536) + 1), std::string::npos);
    const std::string over = "key derivation of 2000001 iterations refused, the limit is 2000000";
    std::string allAtTheLimit = base;
    for (int i = 0; i < 3; i++) allAtTheLimit = withCount(allAtTheLimit, 0, 2000000);
    const Failing rows[] = {
        {"certificates' part", withCount(base, 0, 2000001), "pw", over, 0},
        {"key", withCount(base, 1, 2000001), "pw", over, 0},
        {"MAC", withCount(base, 2, 2000001), "pw", over, 0},
        {"certificates' part at the limit", withCount(base, 0, 2000000), "pw", kMacFailure, 0x11800071},
        {"key at the limit", withCount(base, 1, 2000000), "pw", kMacFailure, 0x11800071},
        // As `-iter 2000000` writes it: the MAC's derivation runs.
        {"all three at the limit", allAtTheLimit, "pw", kMacFailure, 0x11800071},
        {"key inside an encrypted part", keysInOnePart({2000001}, NID_aes_256_cbc, "pw"), "pw", over, 0},
        // Opened as PKCS12_parse opens it: 3DES under the empty password, read without one.
        {"key inside a 3DES part", keysInOnePart({2000001}, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, ""), std::nullopt,
         over, 0},
        {"three keys at the limit", keysInOnePart({2000000, 2000000, 2000000}, NID_aes_256_cbc, "pw"), "pw",
         "key derivations of 6004096 iterations in all refused, the limit is 6000000", 0},
    };
    for (const Failing &r : rows) {
        SCOPED_TRACE(r.name);
        expectFailure(r);
    }
    // The builder's containers read when their counts are the ones it wrote.
    for (const char *password : {"pw", ""}) {
        Parsed parsed =
            parse(crytest::bytes(keysInOnePart({65536}, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, password)).get(),
                  *password ? Password(password) : std::nullopt);
        ASSERT_TRUE(parsed.p12) << parsed.diagnostics;
        EXPECT_EQ(keyHex(parsed.p12.get()), keyHex(leafContainer({}).get()));
    }
}

/* Threads failing at the same time each get their own error's text whole: the text is written
   into a buffer of the call's own, not one all threads share. */
TEST(CryPkcs12ConcurrencyTest, FailingThreadsGetTheirOwnTexts)
{
    const std::string good = crytest::readFile(exportLeaf("threads", "-passout pass:pw"));
    const std::string legacyPath = dir() + "/threads-legacy.p12";
    openssl("pkcs12 -export -legacy -inkey " + fixturePath("leaf.key") + " -in " + fixturePath("leaf.pem") +
            " -passout pass:pw -out " + legacyPath);
    const std::string legacy = crytest::readFile(legacyPath);
    const std::string unsupported = "PKCS12_parse() failed: error:0308010C:digital envelope routines::unsupported";
    std::vector<std::string> failures[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            // Two threads give wrong passwords, two read a container nothing here decrypts.
            const bool wrongPassword = t % 2 == 0;
            auto der = crytest::bytes(wrongPassword ? good : legacy);
            for (int i = 0; i < 20; i++) {
                auto password = crytest::str(wrongPassword ? "wrong" + std::to_string(t * 100 + i) : "pw");
                pb::Ref<pbString> diagnostics;
                uint64_t code = 0;
                auto p12 = pb::adopt(cryPkcs12TryCreateFromBufferWithDiagnosticsAndCode(der.get(), password.get(),
                                                                                        diagnostics.ptr(), &code));
                const std::string expected = wrongPassword ? kMacFailure : unsupported;
                const std::string text = textOf(diagnostics.get());
                if (p12 || text != expected || code != (wrongPassword ? 0x11800071u : 0x0308010Cu))
                    failures[t].push_back(text + " code " + std::to_string(code));
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(failures[t], std::vector<std::string>{}) << t;
}

/* libcrypto takes the password as a C string: one holding U+0000 would protect the container
   under what comes before it (the parse's refusal is a row of FailuresTellWhy). */
TEST(CryPkcs12Test, EncodeRefusesPasswordHoldingNul)
{
    auto p12 = leafContainer(kChain);
    ASSERT_TRUE(p12);
    for (const std::string &password : {std::string("pw\0x", 4), std::string("\0", 1)})
        EXPECT_FALSE(pb::adopt(cryPkcs12TryEncode(p12.get(), crytest::str(password).get())));
}

TEST(CryPkcs12DeathTest, Preconditions)
{
    // Any certificate and key: the fixture's chains would cost seconds of openssl runs.
    const crytest::KeyAndCertificate some = crytest::someKeyAndCertificate();
    auto leaf = some.certificate;
    auto leafKey = some.key;
    EXPECT_DEATH((void)cryPkcs12TryCreate(nullptr, leafKey.get(), nullptr), "certificate");
    EXPECT_DEATH((void)cryPkcs12TryCreate(leaf.get(), nullptr, nullptr), "privateKey");
    EXPECT_DEATH((void)cryPkcs12TryEncode(nullptr, nullptr), "pkcs12");
    EXPECT_DEATH((void)cryPkcs12TryCreateFromBuffer(nullptr, nullptr), "buffer");
    EXPECT_DEATH((void)cryPkcs12Store(nullptr), "pkcs12");
}

}  // namespace

}  // namespace cry_pkcs12_test

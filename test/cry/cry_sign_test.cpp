/* Signatures: RSA over every algorithm byte-equal to `openssl dgst -sign` and accepted both ways,
   ECDSA on the three converting curves accepted both ways, what must not verify, the keys that
   cannot sign, the conversions of ECDSA signatures against Python's cryptography package, and a
   FIPS configuration or an oversized signature giving null or false instead of an abort. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <openssl/evp.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/sign/cry_sign.h"
#include "cry/sign/cry_sign_convert.h"
#include "cry/sign/cry_sign_signer.h"
#include "cry/sign/cry_sign_verifier.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_sign_test {

namespace {

using crytest::bytes;
using crytest::hex;
using crytest::hexOf;

// Names of the openssl dgst options, indexed directly by the algorithm number from MD5 = 0 to
// SHA3_512 = 9. The order must stay that of the algorithm constants, or a test would compare
// signatures over different digests.
const char *const kDgstNames[] = {"md5",    "sha1",     "sha224",   "sha256",   "sha384",
                                  "sha512", "sha3-224", "sha3-256", "sha3-384", "sha3-512"};

// The keys and the signed data are files in one directory, made once for the suite, so that the
// library and the openssl command work from the same input. Tests name a key by its file name
// without extension. The helpers parse it anew at each call, so no key object is carried from one
// test to the next.
class CrySignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before anything else here, because path() dereferences it.
        dir_ = new std::string(crytest::tempDir("sign"));
        const std::string &d = *dir_;
        crytest::genpkey(d, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
        // A second key of the same kind and size as the first, as p256b is to p256. A check with
        // the wrong key then fails on the key itself and not on a mismatch of types.
        crytest::genpkey(d, "rsa2", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
        crytest::genpkey(d, "rsa512", "-algorithm RSA -pkeyopt rsa_keygen_bits:512");
        crytest::genpkey(d, "p256", "-algorithm EC -pkeyopt ec_paramgen_curve:prime256v1");
        crytest::genpkey(d, "p256b", "-algorithm EC -pkeyopt ec_paramgen_curve:prime256v1");
        crytest::genpkey(d, "p384", "-algorithm EC -pkeyopt ec_paramgen_curve:secp384r1");
        crytest::genpkey(d, "p521", "-algorithm EC -pkeyopt ec_paramgen_curve:secp521r1");
        crytest::genpkey(d, "ed25519", "-algorithm ED25519");
        crytest::genpkey(d, "x25519", "-algorithm X25519");
        std::string data;
        // The cast wraps modulo 256: the bytes run 11, 48, 85 and so on, and the eighth is 7 * 37
        // + 11 = 270, stored as 14. Tests count on the length of 1000, such as the one that
        // changes byte 999 and the one that feeds 100 + 200 + 100 + 600 bytes.
        for (int i = 0; i < 1000; i++) data += (char)(i * 37 + 11);
        crytest::writeFile(path("data"), data);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // Usable between suite set-up and tear-down only, while dir_ points to a string.
    static std::string path(const std::string &name) { return *dir_ + "/" + name; }

    // Null when the file gives no PEM block or the block gives no private key.
    static pb::Ref<cryPkeyPrivate> privateKey(const std::string &name)
    {
        auto pem = crytest::pemOfFile(path(name + ".pem"));
        return pem ? pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get())) : nullptr;
    }
    // Derived from the private key in the same file; a private key that does not load gives null
    // here too.
    static pb::Ref<cryPkeyPublic> publicKey(const std::string &name)
    {
        auto key = privateKey(name);
        return key ? pb::adopt(cryPkeyPrivatePublicKey(key.get())) : nullptr;
    }
    /* The public block of a key in a file, for the openssl command. */
    static std::string publicFile(const std::string &name)
    {
        auto pub = publicKey(name);
        auto pem = pb::adopt(cryPkeyPublicPem(pub.get()));
        // The file is written anew at each call, next to the private key and with a name that does
        // not replace it.
        const std::string file = path(name + ".pub.pem");
        crytest::writeFile(file, crytest::raw(pb::adopt(cryPemEncode(pem.get())).get()));
        return file;
    }
    // Read back from the file, so that what the library signs is what the openssl command reads.
    // The result is often a temporary: data().get() is good until the end of the full expression
    // it stands in.
    static crytest::Buffer data() { return bytes(crytest::readFile(path("data"))); }

    static std::string *dir_;
};

std::string *CrySignTest::dir_ = nullptr;

// For each algorithm the command and the library sign the same data with the same key. The
// signatures are compared as hex, then each side verifies the one the other made.
TEST_F(CrySignTest, RsaMatchesOpensslDgstForEveryAlgorithm)
{
    auto key = privateKey("rsa");
    auto pub = publicKey("rsa");
    const std::string pubFile = publicFile("rsa");
    for (cryHashAlgorithm alg = CRY_HASH_ALGORITHM_MD5; alg <= CRY_HASH_ALGORITHM_SHA3_512; alg++) {
        SCOPED_TRACE(kDgstNames[alg]);
        const std::string dgst = std::string("openssl dgst -") + kDgstNames[alg];
        const std::string theirsFile = path(std::string("theirs.") + kDgstNames[alg]);
        std::string out;
        // Stops the test on failure, since the lines below read the file that this command writes.
        ASSERT_TRUE(crytest::run(dgst + " -sign " + path("rsa.pem") + " -out " + theirsFile + " " + path("data"), &out))
            << out;
        auto theirs = bytes(crytest::readFile(theirsFile));
        auto ours = pb::adopt(crySignTrySign(alg, key.get(), data().get()));
        ASSERT_TRUE(ours);
        // PKCS#1 v1.5 is deterministic.
        EXPECT_EQ(hex(ours.get()), hex(theirs.get()));
        EXPECT_TRUE(crySignVerify(alg, pub.get(), theirs.get(), data().get()));
        const std::string oursFile = path(std::string("ours.") + kDgstNames[alg]);
        crytest::writeFile(oursFile, crytest::raw(ours.get()));
        EXPECT_TRUE(crytest::run(dgst + " -verify " + pubFile + " -signature " + oursFile + " " + path("data"), &out))
            << out;
    }
}

// An ECDSA signature contains a random value, so two signatures over the same data differ and
// cannot be compared byte by byte. What is tested instead is that each side accepts the signature
// of the other.
TEST_F(CrySignTest, EcdsaIsAcceptedBothWays)
{
    struct Case {
        const char *key;
        cryHashAlgorithm alg;
    } cases[] = {
        {"p256", CRY_HASH_ALGORITHM_SHA2_256},
        {"p384", CRY_HASH_ALGORITHM_SHA2_384},
        {"p521", CRY_HASH_ALGORITHM_SHA2_512},
        {"p256", CRY_HASH_ALGORITHM_SHA3_256},
    };
    // The output files are shared by the cases and overwritten, which works because each case
    // writes both before reading them.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + kDgstNames[c.alg]);
        const std::string dgst = std::string("openssl dgst -") + kDgstNames[c.alg];
        auto ours = pb::adopt(crySignTrySign(c.alg, privateKey(c.key).get(), data().get()));
        ASSERT_TRUE(ours);
        const std::string oursFile = path("ours.ec"), theirsFile = path("theirs.ec");
        crytest::writeFile(oursFile, crytest::raw(ours.get()));
        std::string out;
        EXPECT_TRUE(
            crytest::run(dgst + " -verify " + publicFile(c.key) + " -signature " + oursFile + " " + path("data"), &out))
            << out;
        ASSERT_TRUE(crytest::run(
            dgst + " -sign " + path(std::string(c.key) + ".pem") + " -out " + theirsFile + " " + path("data"), &out))
            << out;
        // The key, signature and data are temporaries that live until the call has returned, so
        // the pointers taken from them are good inside it.
        EXPECT_TRUE(
            crySignVerify(c.alg, publicKey(c.key).get(), bytes(crytest::readFile(theirsFile)).get(), data().get()));
    }
}

// A copy of the buffer with the lowest bit of one byte inverted. In the test data byte 0 goes from
// 11 to 10 and byte 999 from 110 to 111. The index must lie inside the buffer.
crytest::Buffer flipped(pbBuffer *buffer, PB_INT at)
{
    // Retaining shares the buffer. The write then goes through the address of this reference, and
    // the tests rely on it leaving the caller's buffer as it was.
    auto copy = pb::retain(buffer);
    pbBufferWriteByte(copy.ptr(), at, pbBufferReadByte(buffer, at) ^ 0x01);
    return copy;
}

// Starts from a signature that verifies and changes one thing per case. The unchanged first case
// shows that the refusals below it come from the change and not from a broken set-up.
TEST_F(CrySignTest, WhatMustNotVerify)
{
    for (const char *name : {"rsa", "p256"}) {
        SCOPED_TRACE(name);
        const cryHashAlgorithm alg = CRY_HASH_ALGORITHM_SHA2_256;
        auto signature = pb::adopt(crySignTrySign(alg, privateKey(name).get(), data().get()));
        ASSERT_TRUE(signature);
        auto pub = publicKey(name);
        auto other = publicKey(std::string(name) == "rsa" ? "rsa2" : "p256b");
        auto extended = pb::retain(signature.get());
        // An RSA signature of a 2048-bit key grows from 256 to 257 bytes, and an ECDSA one gets a
        // byte after the end of its DER sequence. Neither may be cut back to the part that would
        // verify.
        pbBufferAppendByte(extended.ptr(), 0);
        auto empty = bytes("");
        // The keys are borrowed from pub and other, which outlive the table, while the buffers are
        // held by reference. For ECDSA, byte 10 lies inside the number r, whose content starts at
        // index 4 or 5, so the changed signature is still well-formed DER and has to fail on its
        // value.
        struct Case {
            const char *what;
            cryHashAlgorithm alg;
            cryPkeyPublic *key;
            crytest::Buffer signature;
            crytest::Buffer data;
            bool verifies;
        } cases[] = {
            {"as signed", alg, pub.get(), signature, data(), true},
            {"first data byte", alg, pub.get(), signature, flipped(data().get(), 0), false},
            {"last data byte", alg, pub.get(), signature, flipped(data().get(), 999), false},
            {"signature byte", alg, pub.get(), flipped(signature.get(), 10), data(), false},
            {"signature and a byte", alg, pub.get(), extended, data(), false},
            {"empty signature", alg, pub.get(), empty, data(), false},
            {"another algorithm", CRY_HASH_ALGORITHM_SHA3_256, pub.get(), signature, data(), false},
            {"another key", alg, other.get(), signature, data(), false},
        };
        for (const Case &c : cases)
            EXPECT_EQ(crySignVerify(c.alg, c.key, c.signature.get(), c.data.get()), c.verifies) << c.what;
    }
    // An RSA signature checked with an EC key and the other way round.
    auto rsaSignature = pb::adopt(crySignTrySign(CRY_HASH_ALGORITHM_SHA2_256, privateKey("rsa").get(), data().get()));
    EXPECT_FALSE(crySignVerify(CRY_HASH_ALGORITHM_SHA2_256, publicKey("p256").get(), rsaSignature.get(), data().get()));
}

// A signer is created for every key here, even one that cannot sign: the refusal comes at the
// final call, as null. Callers therefore have to check the final result as well as the creation.
TEST_F(CrySignTest, KeysThatCannotSignGiveNull)
{
    // Ed25519 signs a message and not a digest made beforehand, and X25519 is for key agreement.
    // With RSA the size decides: PKCS#1 v1.5 needs 11 bytes of padding, 19 of algorithm prefix and
    // the digest. For SHA-512 that is 94 bytes, too many for a 64-byte modulus; for SHA-256 it is
    // 62, which fits.
    struct Case {
        const char *key;
        cryHashAlgorithm alg;
        bool signs;
    } cases[] = {
        {"ed25519", CRY_HASH_ALGORITHM_SHA2_256, false},
        {"x25519", CRY_HASH_ALGORITHM_SHA2_256, false},
        // "digest too big for rsa key"
        {"rsa512", CRY_HASH_ALGORITHM_SHA2_512, false},
        {"rsa512", CRY_HASH_ALGORITHM_SHA2_256, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + kDgstNames[c.alg]);
        auto key = privateKey(c.key);
        ASSERT_TRUE(key);
        auto signer = pb::adopt(crySignSignerTryCreate(c.alg, key.get()));
        ASSERT_TRUE(signer);
        crySignSignerUpdate(signer.get(), data().get());
        auto signature = pb::adopt(crySignSignerFinal(signer.get()));
        EXPECT_EQ((bool)signature, c.signs);
        // The one-call form must agree with the signer used step by step.
        EXPECT_EQ((bool)pb::adopt(crySignTrySign(c.alg, key.get(), data().get())), c.signs);
    }
}

TEST_F(CrySignTest, UpdateFamilyFeedsTheSameBytes)
{
    // RSA signatures are deterministic: any split of the data signs to the one-call signature.
    auto key = privateKey("rsa");
    auto pub = publicKey("rsa");
    const cryHashAlgorithm alg = CRY_HASH_ALGORITHM_SHA2_384;
    auto whole = pb::adopt(crySignTrySign(alg, key.get(), data().get()));
    auto signer = pb::adopt(crySignSignerTryCreate(alg, key.get()));
    auto verifier = pb::adopt(crySignVerifierTryCreate(alg, pub.get(), whole.get()));
    auto d = data();
    // The four calls take bytes 0 to 99, 100 to 299, 300 to 399 and the last 600: together the
    // 1000 bytes in order, without gap or overlap.
    crySignSignerUpdateLeading(signer.get(), d.get(), 100);
    crySignSignerUpdateInner(signer.get(), d.get(), 100, 200);
    crySignSignerUpdateBytes(signer.get(), pbBufferBacking(d.get()) + 300, 100);
    crySignSignerUpdateTrailing(signer.get(), d.get(), 600);
    EXPECT_EQ(hexOf(crySignSignerFinal(signer.get())), hex(whole.get()));
    // The range last, the bytes around it first: another order of the data.
    crySignVerifierUpdateOuter(verifier.get(), d.get(), 0, 500);
    // The call before fed what lies outside the first 500 bytes, that is bytes 500 to 999, and
    // this one feeds 0 to 499. The halves are swapped, so the signature must not match.
    crySignVerifierUpdateInner(verifier.get(), d.get(), 0, 500);
    EXPECT_FALSE(crySignVerifierFinal(verifier.get()));
    // A verifier is used up by its final call, so the second attempt needs a new one.
    verifier = pb::adopt(crySignVerifierTryCreate(alg, pub.get(), whole.get()));
    crySignVerifierUpdateLeading(verifier.get(), d.get(), 500);
    // With the first 500 bytes already in, the bytes outside that range are the second half, and
    // the order is right again.
    crySignVerifierUpdateOuter(verifier.get(), d.get(), 0, 500);
    // A null pointer is allowed with a count of zero and leaves the digest as it is.
    crySignVerifierUpdateBytes(verifier.get(), nullptr, 0);
    EXPECT_TRUE(crySignVerifierFinal(verifier.get()));
}

/* Runs in the child only: libcrypto asks for FIPS properties and has no FIPS provider. */
TEST(CrySignFipsChild, DISABLED_DigestsRefusedGiveNull)
{
    // The parent test passes the path of the key in the environment, as this process does not run
    // the fixture's set-up.
    auto priv = crytest::pemOfFile(getenv("CRY_TEST_KEY"));
    ASSERT_TRUE(priv);
    // Loading the key and deriving its public half must work even under this configuration. The
    // nulls below then come from the refused digests and not from a missing key.
    auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(priv.get()));
    ASSERT_TRUE(key);
    auto pub = pb::adopt(cryPkeyPrivatePublicKey(key.get()));
    ASSERT_TRUE(pub);
    auto data = bytes("data");
    for (cryHashAlgorithm alg = CRY_HASH_ALGORITHM_MD5; alg <= CRY_HASH_ALGORITHM_SHA3_512; alg++) {
        EXPECT_FALSE(pb::adopt(crySignSignerTryCreate(alg, key.get()))) << alg;
        EXPECT_FALSE(pb::adopt(crySignVerifierTryCreate(alg, pub.get(), data.get()))) << alg;
        EXPECT_FALSE(pb::adopt(crySignTrySign(alg, key.get(), data.get()))) << alg;
        EXPECT_FALSE(crySignVerify(alg, pub.get(), data.get(), data.get())) << alg;
    }
    // The parent looks for this line in the output. A failed ASSERT leaves the function earlier,
    // and so does not print it.
    std::printf("fips child checked\n");
}

// Needs a process of its own, because libcrypto loads its configuration once per process and this
// one runs under another.
TEST_F(CrySignTest, FipsChildGivesNull)
{
    std::string out;
    EXPECT_TRUE(crytest::runSelf(
        "CrySignFipsChild.DISABLED_DigestsRefusedGiveNull",
        "CRY_TEST_KEY=" + path("p256.pem") + " OPENSSL_CONF=" + crytest::sourcePath("test/data/openssl/fips.cnf"),
        &out))
        << out;
    // Success of the child alone is not enough: a filter that matches no test can also end without
    // a failure. The printed line shows that the body ran to its end.
    EXPECT_NE(out.find("fips child checked"), std::string::npos) << out;
}

TEST_F(CrySignTest, SignatureLongerThanLibcryptoTakesIsFalse)
{
    // 4 GiB and one byte that are never touched: the mapping takes no memory.
    const size_t length = 4294967296u;
    // Private, anonymous and without reserved swap, so an area of this size can be mapped without
    // memory behind it.
    void *area = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    {
        // The buffer uses the mapped bytes in place. This inner scope ends its life before the
        // area is unmapped, so that it is not left pointing to memory that is gone.
        auto owner = bytes("");
        auto signature = pb::adopt(pbBufferCreateFromBytesUseWithRef(area, (PB_INT)length, pbBufferObj(owner.get())));
        EXPECT_FALSE(crySignVerify(CRY_HASH_ALGORITHM_SHA2_256, publicKey("rsa").get(), signature.get(), data().get()));
    }
    munmap(area, length);
}

// Both conversions have the same signature, so the tables below can choose the direction by
// passing a function. A null result comes out as the text (null), which is what the failing cases
// expect.
std::string convert(pbBuffer *(*conversion)(pbBuffer *, cryPkeyEcNamedCurve), const std::string &inputHex,
                    cryPkeyEcNamedCurve curve)
{
    return hexOf(conversion(crytest::fromHex(inputHex).get(), curve));
}

TEST(CrySignConvertTest, EdgeCases)
{
    // Both are 32 bytes wide, r with one leading zero byte and s with two. DER drops those zeros,
    // so the integers take 31 and 30 bytes and the sequence length is (2 + 31) + (2 + 30) = 65, or
    // 0x41. Neither starts with a byte of 0x80 or more, so no sign byte is added.
    const std::string r32 = "00" + std::string(62, '1'), s32 = "0000" + std::string(60, '2');
    // DER of r = 0x11..11 (31 bytes) and s = 0x22..22 (30 bytes).
    const std::string der256 = "3041021f" + std::string(62, '1') + "021e" + std::string(60, '2');
    // Raw input that is too long is cut to the width of the curve, but DER with a byte after it is
    // refused. The wide s has 33 bytes where the curve has room for 32, and the r encoded as 0x80
    // means -128. For P-384, 96 zero bytes become two integers of one zero byte each.
    struct Case {
        const char *what;
        bool toDer;
        std::string input;
        cryPkeyEcNamedCurve curve;
        std::string output;
    } cases[] = {
        {"raw with leading zeros", true, r32 + s32, CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, der256},
        {"back keeps the width", false, der256, CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, r32 + s32},
        {"63 bytes", true, (r32 + s32).substr(2), CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, "(null)"},
        {"65 bytes: the first 64", true, r32 + s32 + "ff", CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, der256},
        {"secp256k1 to DER", true, r32 + s32, CRY_PKEY_EC_NAMED_CURVE_SECP256K1, "(null)"},
        {"secp256k1 to raw", false, der256, CRY_PKEY_EC_NAMED_CURVE_SECP256K1, "(null)"},
        {"out of range", false, der256, 82, "(null)"},
        {"DER and a byte", false, der256 + "00", CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, "(null)"},
        {"DER cut short", false, der256.substr(0, der256.size() - 2), CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, "(null)"},
        {"empty DER", false, "", CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, "(null)"},
        {"empty raw", true, "", CRY_PKEY_EC_NAMED_CURVE_SECP521R1, "(null)"},
        {"s too wide for the curve", false, "3026020101022101" + std::string(64, '3'),
         CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, "(null)"},
        {"negative r", false, "3006020180020101", CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, "(null)"},
        {"zeros", true, std::string(192, '0'), CRY_PKEY_EC_NAMED_CURVE_SECP384R1, "3006020100020100"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.toDer ? crySignConvertRawToDer : crySignConvertDerToRaw, c.input, c.curve), c.output)
            << c.what;
}

TEST(CrySignConvertTest, MatchesPythonCryptography)
{
    // A line has three fields: the curve number, the raw signature and its DER form, the last two
    // in hex. Both directions are checked, so a value must come back with its leading zeros
    // restored.
    pbtest::forEachPeerLine("test/cry/cry_peer.py", {"ecdsa", "10000", "5"}, 10000, [](const auto &f) {
        ASSERT_EQ(f.size(), 3u);
        const cryPkeyEcNamedCurve curve = std::stoll(f[0]);
        EXPECT_EQ(convert(crySignConvertRawToDer, f[1], curve), f[2]) << f[1];
        EXPECT_EQ(convert(crySignConvertDerToRaw, f[2], curve), f[1]) << f[2];
    });
}

// Runs calls that break a precondition and matches the text of the failed check.
TEST(CrySignDeathTest, Preconditions)
{
    auto pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    auto key = pb::adopt(cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUse(pkey));
    auto pub = pb::adopt(cryPkeyPrivatePublicKey(key.get()));
    auto sig = bytes("sig");
    auto signer = pb::adopt(crySignSignerTryCreate(CRY_HASH_ALGORITHM_SHA1, key.get()));
    auto verifier = pb::adopt(crySignVerifierTryCreate(CRY_HASH_ALGORITHM_SHA1, pub.get(), sig.get()));
    auto doneSigner = pb::adopt(crySignSignerTryCreate(CRY_HASH_ALGORITHM_SHA1, key.get()));
    // Finishing without data is allowed. The result is dropped, as this signer is there for the
    // cases that use it after its final call.
    pb::adopt(crySignSignerFinal(doneSigner.get()));
    auto doneVerifier = pb::adopt(crySignVerifierTryCreate(CRY_HASH_ALGORITHM_SHA1, pub.get(), sig.get()));
    (void)crySignVerifierFinal(doneVerifier.get());
    // The numbers break the ranges by one: the buffer holds the three bytes of sig, so offset 2
    // plus count 2 gives 4, and a trailing count of 4 is also one too many.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"signer algorithm", [&] { pb::adopt(crySignSignerTryCreate(10, key.get())); }, "CRY_HASH_ALGORITHM_OK( alg )"},
        {"verifier algorithm", [&] { pb::adopt(crySignVerifierTryCreate(-1, pub.get(), sig.get())); },
         "CRY_HASH_ALGORITHM_OK( alg )"},
        {"signer key", [&] { pb::adopt(crySignSignerTryCreate(0, nullptr)); }, "privateKey"},
        {"verifier key", [&] { pb::adopt(crySignVerifierTryCreate(0, nullptr, sig.get())); }, "publicKey"},
        {"verifier signature", [&] { pb::adopt(crySignVerifierTryCreate(0, pub.get(), nullptr)); }, "signature"},
        {"signer range", [&] { crySignSignerUpdateInner(signer.get(), sig.get(), 2, 2); },
         "byteOffset + byteCount <= pbBufferLength( buffer )"},
        {"verifier range", [&] { crySignVerifierUpdateTrailing(verifier.get(), sig.get(), 4); },
         "byteCount >= 0 && byteCount <= pbBufferLength( buffer )"},
        {"signer after final", [&] { crySignSignerUpdate(doneSigner.get(), sig.get()); }, "!obj->final"},
        {"verifier after final", [&] { crySignVerifierUpdate(doneVerifier.get(), sig.get()); }, "!obj->final"},
        {"second signer final", [&] { pb::adopt(crySignSignerFinal(doneSigner.get())); }, "!signer->final"},
        {"second verifier final", [&] { (void)crySignVerifierFinal(doneVerifier.get()); }, "!verifier->final"},
        {"sign null data", [&] { pb::adopt(crySignTrySign(0, key.get(), nullptr)); }, "data"},
        {"convert null", [&] { pb::adopt(crySignConvertDerToRaw(nullptr, 19)); }, "input"},
    };
    // The expected text is escaped because EXPECT_DEATH takes a regular expression and the checks
    // contain brackets and bars. The call runs in a child process, so it does not change the
    // objects that later cases use.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_sign_test

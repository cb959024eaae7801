/* Digests: the published test values, Python's hashlib on seeded cases fed every way the update
   family offers (test/cry/cry_peer.py), the table of sizes and the preconditions. */
#include <gtest/gtest.h>

#include "cry/hash/cry_hash.h"
#include "cry/hash/cry_hash_algorithm.h"
#include "cry/hash/cry_hash_algorithm_private.h"
#include "cry/hash/cry_hash_private.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_hash_test {

namespace {

using crytest::bytes;
using crytest::hexOf;

// Checks the digest functions from three sides: fixed vectors through the one-shot call, thousands
// of cases from a Python script through the streaming calls, and calls that must abort the
// process. This helper turns a one-shot digest into hex for the vector and large-input tests. The
// streaming tests create a hash, feed it, and finish it once, since both an update and a second
// finish after that are errors. Expected values come from outside the library, or from a second
// way through it.
std::string digest(cryHashAlgorithm alg, const std::string &data)
{
    return hexOf(cryHashTryCompute(alg, bytes(data).get()));
}

TEST(CryHashTest, PublishedValues)
{
    // Each row stands alone, and a mismatch does not stop the loop, so one run reports every
    // algorithm that is wrong.
    struct Case {
        cryHashAlgorithm alg;
        std::string data;
        const char *digest;
    } cases[] = {
        // RFC 1321
        {CRY_HASH_ALGORITHM_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {CRY_HASH_ALGORITHM_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {CRY_HASH_ALGORITHM_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // FIPS 180-4 examples
        {CRY_HASH_ALGORITHM_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {CRY_HASH_ALGORITHM_SHA2_224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {CRY_HASH_ALGORITHM_SHA2_256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {CRY_HASH_ALGORITHM_SHA2_256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {CRY_HASH_ALGORITHM_SHA2_256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {CRY_HASH_ALGORITHM_SHA2_384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {CRY_HASH_ALGORITHM_SHA2_512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        // FIPS 202 examples
        {CRY_HASH_ALGORITHM_SHA3_224, "abc", "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {CRY_HASH_ALGORITHM_SHA3_256, "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {CRY_HASH_ALGORITHM_SHA3_256, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {CRY_HASH_ALGORITHM_SHA3_384, "abc",
         "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
        {CRY_HASH_ALGORITHM_SHA3_512, "abc",
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057"
         "340b4cf408d5a56592f8274eec53f0"},
    };
    for (const Case &c : cases) EXPECT_EQ(digest(c.alg, c.data), c.digest) << c.alg << " " << c.data;
}

TEST(CryHashTest, TableOfSizesAndNames)
{
    // The tables are indexed by the enum value, so their order must follow the enum from MD5 to
    // SHA3-512. For SHA-3 the block is 1600 bits less twice the digest: SHA3-256 gives 1600 - 512
    // = 1088.
    const PB_INT block[] = {512, 512, 512, 512, 1024, 1024, 1152, 1088, 832, 576};
    const PB_INT size[] = {128, 160, 224, 256, 384, 512, 224, 256, 384, 512};
    const char *names[] = {"MD5",      "SHA1",     "SHA2-224", "SHA2-256", "SHA2-384",
                           "SHA2-512", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"};
    for (cryHashAlgorithm alg = CRY_HASH_ALGORITHM_MD5; alg <= CRY_HASH_ALGORITHM_SHA3_512; alg++) {
        EXPECT_EQ(cryHashAlgorithmBlockSizeBits(alg), block[alg]);
        EXPECT_EQ(cryHashAlgorithmDigestSizeBits(alg), size[alg]);
        // The names are those OpenSSL knows the digests by, so a changed spelling matters beyond
        // display.
        EXPECT_STREQ(cry___HashAlgorithmOpensslDigestName(alg), names[alg]);
        auto d = pb::adopt(cryHashTryCompute(alg, bytes("x").get()));
        ASSERT_TRUE(d);
        // Ties the table to what is really computed: a SHA-1 digest of 20 bytes must match 160
        // bits.
        EXPECT_EQ(cryHashAlgorithmDigestSizeBits(alg), 8 * pbBufferLength(d.get())) << alg;
    }
}

/* Feeds data the way a peer case names. */
void feed(cryHash *hash, pbBuffer *data, const std::string &how, PB_INT a, PB_INT b)
{
    const PB_INT length = pbBufferLength(data);
    // With "abcdef" and a = 2 the hash gets "ab", then the last 6 - 2 = 4 bytes, "cdef". Together
    // they are the whole buffer in order.
    if (how == "split") {
        cryHashUpdateLeading(hash, data, a);
        cryHashUpdateTrailing(hash, data, length - a);
    } else if (how == "innerouter") {
        // The hash sees b bytes from offset a first and then what lies around them, so the
        // expected digest is that of reordered data unless the range starts at 0.
        cryHashUpdateInner(hash, data, a, b);
        cryHashUpdateOuter(hash, data, a, b);
    } else if (how == "chunks") {
        // The step a must be at least 1 here, or the loop would not advance. The last piece is cut
        // to what is left: 10 bytes in steps of 4 go as 4, 4 and 2.
        for (PB_INT at = 0; at < length; at += a)
            cryHashUpdateBytes(hash, pbBufferBacking(data) + at, std::min(a, length - at));
    } else if (how == "bytes") {
        // Only the low 8 bits count.
        for (PB_INT i = 0; i < length; i++) cryHashUpdateByte(hash, pbBufferBacking(data)[i] + 256 * (i % 3));
    } else {
        // An unknown name fails the test at once, which tells a new kind of case in the script
        // from a wrong digest.
        ADD_FAILURE() << how;
    }
}

TEST(CryHashTest, MatchesHashlib)
{
    // The count is given twice, as an argument to the script and as a number to the helper; change
    // both together.
    pbtest::forEachPeerLine("test/cry/cry_peer.py", {"hash", "10000", "3"}, 10000, [](const auto &f) {
        // The fields are the algorithm number, the data in hex, the way of feeding, its two
        // numbers and the expected digest.
        ASSERT_EQ(f.size(), 6u);
        auto hash = pb::adopt(cryHashTryCreate(std::stoll(f[0])));
        ASSERT_TRUE(hash);
        auto data = crytest::fromHex(f[1]);
        feed(hash.get(), data.get(), f[2], std::stoll(f[3]), std::stoll(f[4]));
        // The final flag is read on both sides of the finishing call, which shows that this call
        // sets it and that no update does.
        EXPECT_FALSE(cry___HashIsFinal(hash.get()));
        EXPECT_EQ(hexOf(cryHashFinal(hash.get())), f[5]) << f[0] << " " << f[2] << " " << f[3] << " " << f[4];
        EXPECT_TRUE(cry___HashIsFinal(hash.get()));
    });
}

TEST(CryHashTest, LargeUpdatesGoInPieces)
{
    // Three pieces of the one update, beside the same bytes fed by hand.
    const std::string data(2 * 1048576 + 17, 'q');
    auto hash = pb::adopt(cryHashTryCreate(CRY_HASH_ALGORITHM_SHA2_256));
    // 2097169 bytes make 2097 pieces of 1000 and a last one of 169, so these calls split the data
    // at other places than the one-shot call does.
    for (size_t at = 0; at < data.size(); at += 1000)
        cryHashUpdateBytes(hash.get(), data.data() + at, (PB_INT)std::min<size_t>(1000, data.size() - at));
    EXPECT_EQ(digest(CRY_HASH_ALGORITHM_SHA2_256, data), hexOf(cryHashFinal(hash.get())));
}

TEST(CryHashDeathTest, Preconditions)
{
    auto buf = bytes("0123456789");
    auto empty = bytes("");
    auto hash = pb::adopt(cryHashTryCreate(CRY_HASH_ALGORITHM_SHA1));
    auto done = pb::adopt(cryHashTryCreate(CRY_HASH_ALGORITHM_SHA1));
    // Finishes this hash so that the two cases on finished hashes below have one; the digest
    // itself is not needed and is released at once.
    pb::adopt(cryHashFinal(done.get()));
    // Ranges that end exactly at the end are fine.
    cryHashUpdateInner(hash.get(), buf.get(), 10, 0);
    // 4 + 6 = 10 is exactly the buffer length, the largest end allowed; the failing twin below
    // asks for one byte more.
    cryHashUpdateInner(hash.get(), buf.get(), 4, 6);
    cryHashUpdateOuter(hash.get(), buf.get(), 0, 10);
    cryHashUpdateTrailing(hash.get(), buf.get(), 10);
    cryHashUpdate(hash.get(), empty.get());
    // A null pointer is accepted only with a count of zero; the case with a count of 1 below must
    // abort.
    cryHashUpdateBytes(hash.get(), nullptr, 0);
    struct Case {
        const char *what;
        // The call is kept as a function so that it first runs inside the death assertion, in a
        // child process. What it does to the shared hashes therefore does not reach the next case.
        std::function<void()> call;
        // The text of the failed condition, which tells the cases apart. An offset of -1 with
        // count 1 ends at 0 and would pass the end check, so only the sign check can stop it.
        // Likewise 5 + PB_INT_MAX must be refused by the overflow check, before the sum is used.
        const char *expression;
    } cases[] = {
        {"one byte past the end", [&] { cryHashUpdateInner(hash.get(), buf.get(), 4, 7); },
         "byteOffset + byteCount <= pbBufferLength( buffer )"},
        {"outer past the end", [&] { cryHashUpdateOuter(hash.get(), buf.get(), 11, 0); },
         "byteOffset + byteCount <= pbBufferLength( buffer )"},
        {"leading past the end", [&] { cryHashUpdateLeading(hash.get(), buf.get(), 11); },
         "byteOffset + byteCount <= pbBufferLength( buffer )"},
        {"trailing past the start", [&] { cryHashUpdateTrailing(hash.get(), buf.get(), 11); },
         "byteCount >= 0 && byteCount <= pbBufferLength( buffer )"},
        {"negative offset", [&] { cryHashUpdateInner(hash.get(), buf.get(), -1, 1); }, "byteOffset >= 0"},
        {"negative count", [&] { cryHashUpdateOuter(hash.get(), buf.get(), 0, -1); }, "byteCount >= 0"},
        {"overflowing range", [&] { cryHashUpdateInner(hash.get(), buf.get(), 5, PB_INT_MAX); },
         "PB_INT_ADD_OK( byteOffset, byteCount )"},
        {"null bytes", [&] { cryHashUpdateBytes(hash.get(), nullptr, 1); }, "bytes || byteCount == 0"},
        {"null buffer", [&] { cryHashUpdate(hash.get(), nullptr); }, "buffer"},
        {"null digest", [&] { cryHashUpdateByte(nullptr, 1); }, "obj"},
        {"update after final", [&] { cryHashUpdateByte(done.get(), 1); }, "!obj->final"},
        {"second final", [&] { pb::adopt(cryHashFinal(done.get())); }, "!hash->final"},
        {"algorithm below", [&] { pb::adopt(cryHashTryCreate(-1)); }, "CRY_HASH_ALGORITHM_OK( alg )"},
        {"algorithm above", [&] { (void)cryHashAlgorithmDigestSizeBits(10); }, "CRY_HASH_ALGORITHM_OK( alg )"},
        {"name of none", [&] { pb::adopt(cryHashAlgorithmToString(10)); }, "CRY_HASH_ALGORITHM_OK( alg )"},
    };
    // The expressions hold parentheses and bars, which mean something else in a regular
    // expression, so they are escaped to match literally.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_hash_test

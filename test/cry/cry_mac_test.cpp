/* HMAC: the test cases of RFC 4231 and RFC 2202, Python's hmac for every algorithm with keys of
   0, 1, block size and 200 bytes (test/cry/cry_peer.py), streaming against one shot, and the
   preconditions. */
#include <gtest/gtest.h>

#include "cry/mac/cry_mac.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_mac_test {

namespace {

using crytest::bytes;
using crytest::fromHex;
using crytest::hexOf;

// Checks HMAC against fixed vectors, against values from a Python script, and against itself when
// the message arrives in pieces. One-shot calls take key and data together; streaming ones create
// a context from the key, update it and finish it once. The order in which the updates deliver
// bytes decides the result, which the test on inner and outer ranges pins down. The last test
// covers the misuse that must abort the process.
TEST(CryMacTest, PublishedValues)
{
    // The lengths matter more than the bytes. HMAC uses a key up to the block size as it is and
    // hashes a longer one first: 80 bytes exceed the 64-byte block of MD5 and SHA-1, and 131
    // exceed even the 128-byte block of SHA-384.
    const std::string key20(20, '\x0b'), keyAa20(20, '\xaa'), keyAa80(80, '\xaa'), keyAa131(131, '\xaa');
    const std::string data50(50, '\xdd'), data50cd(50, '\xcd');
    // The key holds raw bytes 1 to 25, not text, so it is decoded from hex and then copied into a
    // string that outlives the temporary buffer.
    const std::string key25 = crytest::raw(fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819").get());
    const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string bigger = "This is a test using a larger than block-size key and a larger than block-size data. "
                               "The key needs to be hashed before being used by the HMAC algorithm.";
    struct Case {
        const char *what;
        cryHashAlgorithm alg;
        // Strings with their own length, so bytes that are not text pass through unchanged.
        std::string key, data;
        const char *mac;  // truncated values compare by prefix
    } cases[] = {
        {"RFC 4231 1", CRY_HASH_ALGORITHM_SHA2_256, key20, "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 1 SHA-512", CRY_HASH_ALGORITHM_SHA2_512, key20, "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
         "be9d914eeb61f1702e696c203a126854"},
        {"RFC 4231 2", CRY_HASH_ALGORITHM_SHA2_256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 3", CRY_HASH_ALGORITHM_SHA2_256, keyAa20, data50,
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"RFC 4231 4", CRY_HASH_ALGORITHM_SHA2_256, key25, data50cd,
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"RFC 4231 5 (truncated)", CRY_HASH_ALGORITHM_SHA2_256, std::string(20, '\x0c'), "Test With Truncation",
         "a3b6167473100ee06e0c796c2955552b"},
        {"RFC 4231 6", CRY_HASH_ALGORITHM_SHA2_256, keyAa131, big,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 7", CRY_HASH_ALGORITHM_SHA2_256, keyAa131, bigger,
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"RFC 4231 7 SHA-384", CRY_HASH_ALGORITHM_SHA2_384, keyAa131, bigger,
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
        {"RFC 2202 MD5 1", CRY_HASH_ALGORITHM_MD5, std::string(16, '\x0b'), "Hi There",
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {"RFC 2202 MD5 2", CRY_HASH_ALGORITHM_MD5, "Jefe", "what do ya want for nothing?",
         "750c783e6ab0b503eaa86e310a5db738"},
        {"RFC 2202 MD5 3", CRY_HASH_ALGORITHM_MD5, std::string(16, '\xaa'), data50,
         "56be34521d144c88dbb8c733f0e8b3f6"},
        {"RFC 2202 MD5 6", CRY_HASH_ALGORITHM_MD5, keyAa80, "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"RFC 2202 SHA-1 1", CRY_HASH_ALGORITHM_SHA1, key20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"RFC 2202 SHA-1 2", CRY_HASH_ALGORITHM_SHA1, "Jefe", "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"RFC 2202 SHA-1 7", CRY_HASH_ALGORITHM_SHA1, keyAa80,
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case &c : cases) {
        const std::string mac = hexOf(cryMacTryComputeHmac(c.alg, bytes(c.key).get(), bytes(c.data).get()));
        // The expected text sets how much is compared. Case 5 gives 32 hex digits, so only the
        // first 16 of the 32 bytes count, while the full values compare all 64 digits of a SHA-256
        // MAC.
        EXPECT_EQ(mac.substr(0, strlen(c.mac)), c.mac) << c.what;
    }
}

TEST(CryMacTest, MatchesPythonHmacStreamingAndWhole)
{
    pbtest::forEachPeerLine("test/cry/cry_peer.py", {"hmac"}, 120, [](const auto &f) {
        // The fields are the algorithm number, key and data in hex, and the expected MAC.
        ASSERT_EQ(f.size(), 4u);
        const cryHashAlgorithm alg = std::stoll(f[0]);
        auto key = fromHex(f[1]), data = fromHex(f[2]);
        // The failure message halves the hex length to show the key size in bytes.
        EXPECT_EQ(hexOf(cryMacTryComputeHmac(alg, key.get(), data.get())), f[3]) << f[0] << " " << f[1].size() / 2;
        auto mac = pb::adopt(cryMacTryCreateHmac(alg, key.get()));
        ASSERT_TRUE(mac);
        // Splits the message into a first half, one single byte and the rest, so three kinds of
        // update share one context. For 7 bytes half is 3: bytes 0 to 2, byte 3, then the last 3.
        const PB_INT length = pbBufferLength(data.get()), half = length / 2;
        // An empty range feeds nothing and must leave the MAC unchanged; it is valid even when the
        // message is empty.
        cryMacUpdateInner(mac.get(), data.get(), 0, 0);
        cryMacUpdateLeading(mac.get(), data.get(), half);
        // Skipped only for an empty message, where there is no byte to read at index 0.
        if (half < length) cryMacUpdateByte(mac.get(), pbBufferBacking(data.get())[half]);
        // The comparison counts as 1 when the single byte was fed and as 0 otherwise, so no byte
        // is fed twice. With length 1 the rest is 1 - 0 - 1 = 0, and with length 0 it is 0 as
        // well.
        cryMacUpdateTrailing(mac.get(), data.get(), length - half - (half < length));
        auto out = pb::adopt(cryMacFinal(mac.get()));
        // An HMAC is as long as the digest of its hash, here turned from bytes into bits.
        EXPECT_EQ(8 * pbBufferLength(out.get()), cryHashAlgorithmDigestSizeBits(alg));
        EXPECT_EQ(crytest::hex(out.get()), f[3]);
    });
}

TEST(CryMacTest, OuterAfterInnerIsEveryByteOnce)
{
    auto key = bytes("key"), data = bytes("0123456789");
    auto mac = pb::adopt(cryMacTryCreateHmac(CRY_HASH_ALGORITHM_SHA2_256, key.get()));
    // Feeds "3456", the four bytes from offset 3.
    cryMacUpdateInner(mac.get(), data.get(), 3, 4);
    // Feeds what the range left out, "012" and then "789", so the whole message read is
    // "3456012789".
    cryMacUpdateOuter(mac.get(), data.get(), 3, 4);
    // The one-shot call gets the bytes already in that order. Feeding the outer part first, or its
    // two sides swapped, would give another MAC.
    EXPECT_EQ(hexOf(cryMacFinal(mac.get())),
              hexOf(cryMacTryComputeHmac(CRY_HASH_ALGORITHM_SHA2_256, key.get(), bytes("3456012789").get())));
}

TEST(CryMacDeathTest, Preconditions)
{
    auto key = bytes("k"), buf = bytes("abc");
    auto done = pb::adopt(cryMacTryCreateHmac(CRY_HASH_ALGORITHM_SHA1, key.get()));
    // Leaves a finished context for the first two cases; its MAC is dropped.
    pb::adopt(cryMacFinal(done.get()));
    // This one stays open, so in the range case nothing but the range can fail: 1 + 3 = 4 is past
    // the 3 bytes of the buffer.
    auto mac = pb::adopt(cryMacTryCreateHmac(CRY_HASH_ALGORITHM_SHA1, key.get()));
    struct Case {
        const char *what;
        // Runs only inside the death assertion, in a child process, so both contexts are unchanged
        // for the next case.
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"second final", [&] { pb::adopt(cryMacFinal(done.get())); }, "!mac->final"},
        {"update after final", [&] { cryMacUpdate(done.get(), buf.get()); }, "!obj->final"},
        {"null key", [&] { pb::adopt(cryMacTryCreateHmac(CRY_HASH_ALGORITHM_SHA1, nullptr)); }, "key"},
        {"algorithm", [&] { pb::adopt(cryMacTryCreateHmac(10, key.get())); }, "CRY_HASH_ALGORITHM_OK( alg )"},
        {"range", [&] { cryMacUpdateInner(mac.get(), buf.get(), 1, 3); },
         "byteOffset + byteCount <= pbBufferLength( buffer )"},
        {"null data", [&] { pb::adopt(cryMacTryComputeHmac(CRY_HASH_ALGORITHM_SHA1, key.get(), nullptr)); }, "data"},
    };
    // Escaped because the conditions contain characters special to regular expressions.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_mac_test

/* AES blocks: the FIPS-197 examples both ways, block by block from the first decrypt on, the
   openssl command on random keys and blocks, key validation and the preconditions. */
#include <gtest/gtest.h>

#include "cry/aes/cry_aes.h"
#include "cry/base/cry_random.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_aes_test {

namespace {

using crytest::fromHex;
using crytest::raw;

pb::Ref<cryAes> aes(PB_INT operation, pbBuffer *key)
{
    auto out = pb::adopt(cryAesTryCreate(CRY_AES_MODE_ECB, operation, key));
    EXPECT_TRUE(out);
    return out;
}

/* Each 16-byte block of in through the transform. */
std::string blocks(cryAes *transform, const std::string &in)
{
    std::string out(in.size(), '\0');
    for (size_t at = 0; at + 16 <= in.size(); at += 16) cryAesProcessBlock(transform, &out[at], &in[at]);
    return out;
}

TEST(CryAesTest, Fips197Examples)
{
    const std::string plain = raw(fromHex("00112233445566778899aabbccddeeff").get());
    struct Case {
        const char *key;
        const char *cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case &c : cases) {
        auto key = fromHex(c.key);
        auto enc = aes(CRY_AES_OPERATION_ENCRYPT, key.get());
        auto dec = aes(CRY_AES_OPERATION_DECRYPT, key.get());
        const std::string cipher = raw(fromHex(c.cipher).get());
        // Two equal blocks give two equal blocks; the first decrypt gives its block at once.
        EXPECT_EQ(blocks(enc.get(), plain + plain), cipher + cipher) << c.key;
        EXPECT_EQ(blocks(dec.get(), cipher), plain) << c.key;
        EXPECT_EQ(blocks(dec.get(), cipher + cipher), plain + plain) << c.key;
        EXPECT_EQ(cryAesMode(enc.get()), CRY_AES_MODE_ECB);
        EXPECT_EQ(cryAesOperation(dec.get()), CRY_AES_OPERATION_DECRYPT);
        EXPECT_TRUE(pbBufferEquals(pb::adopt(cryAesKey(enc.get())).get(), key.get()));
    }
}

TEST(CryAesTest, MatchesOpensslEnc)
{
    const std::string dir = crytest::tempDir("cry-aes");
    for (PB_INT bytes : {16, 24, 32}) {
        for (int round = 0; round < 2; round++) {
            auto key = crytest::bytes("");
            cryRandom(key.ptr(), bytes);
            auto data = crytest::bytes("");
            cryRandom(data.ptr(), 16 * 5);
            crytest::writeFile(dir + "/plain", raw(data.get()));
            const std::string command = "openssl enc -aes-" + std::to_string(bytes * 8) + "-ecb -nopad -K " +
                                        crytest::hex(key.get()) + " -in " + dir + "/plain -out " + dir + "/cipher";
            std::string out;
            ASSERT_TRUE(crytest::run(command, &out)) << out;
            const std::string cipher = crytest::readFile(dir + "/cipher");
            EXPECT_EQ(blocks(aes(CRY_AES_OPERATION_ENCRYPT, key.get()).get(), raw(data.get())), cipher) << command;
            EXPECT_EQ(blocks(aes(CRY_AES_OPERATION_DECRYPT, key.get()).get(), cipher), raw(data.get())) << command;
        }
    }
}

TEST(CryAesTest, KeyValidation)
{
    struct Case {
        PB_INT bits;
        bool ok;
    } lengths[] = {{128, true}, {192, true}, {256, true}, {0, false}, {120, false}, {136, false}, {129, false},
                   {512, false}};
    for (const Case &c : lengths) EXPECT_EQ(cryAesValidateKeyLength(c.bits) != 0, c.ok) << c.bits;
    EXPECT_FALSE(cryAesValidateKey(crytest::bytes(std::string(15, 'k')).get()));
    EXPECT_FALSE(cryAesValidateKey(crytest::bytes(std::string(17, 'k')).get()));
    EXPECT_TRUE(cryAesValidateKey(crytest::bytes(std::string(16, 'k')).get()));
    // 128 bits and three more: not whole bytes of a valid length.
    auto odd = crytest::bytes(std::string(16, 'k'));
    pbBufferAppendBits(odd.ptr(), 5, 3);
    EXPECT_FALSE(cryAesValidateKey(odd.get()));
}

TEST(CryAesDeathTest, Preconditions)
{
    auto key = crytest::bytes(std::string(16, 'k'));
    auto bad = crytest::bytes(std::string(15, 'k'));
    auto enc = aes(CRY_AES_OPERATION_ENCRYPT, key.get());
    unsigned char block[16] = {}, out[16];
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"mode", [&] { pb::adopt(cryAesTryCreate(1, CRY_AES_OPERATION_ENCRYPT, key.get())); },
         "mode == CRY_AES_MODE_ECB"},
        {"operation", [&] { pb::adopt(cryAesTryCreate(CRY_AES_MODE_ECB, 2, key.get())); },
         "CRY_AES_OPERATION_OK( operation )"},
        {"key length", [&] { pb::adopt(cryAesTryCreate(CRY_AES_MODE_ECB, CRY_AES_OPERATION_ENCRYPT, bad.get())); },
         "cryAesValidateKey( key )"},
        {"in place", [&] { cryAesProcessBlock(enc.get(), block, block); }, "dest != source"},
        {"null dest", [&] { cryAesProcessBlock(enc.get(), nullptr, block); }, "dest"},
        {"null source", [&] { cryAesProcessBlock(enc.get(), out, nullptr); }, "source"},
        {"name of none", [&] { pb::adopt(cryAesOperationToString(2)); }, "CRY_AES_OPERATION_OK( op )"},
        {"mode name of none", [&] { pb::adopt(cryAesModeToString(1)); }, "CRY_AES_MODE_OK( mode )"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

}  // namespace

}  // namespace cry_aes_test

/* Random bytes: counts and appends, the preconditions, and in a fresh child whose libcrypto runs
   a FIPS configuration without a FIPS provider (every draw and every digest, MAC and cipher
   initialisation fails there) the kernel source filling in, or null where the caller asked. */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cry/aes/cry_aes.h"
#include "cry/base/cry_random.h"
#include "cry/hash/cry_hash.h"
#include "cry/mac/cry_mac.h"
#include "cry/support/cry_test_support.h"
#include "support/pb_test_support.h"

namespace cry_random_test {

namespace {

TEST(CryRandomTest, FillsAndAppends)
{
    unsigned char a[64] = {}, b[64] = {};
    cryRandomBytes(a, sizeof a);
    cryRandomBytes(b, sizeof b);
    EXPECT_NE(std::string((char *)a, sizeof a), std::string((char *)b, sizeof b));
    cryRandomBytes(nullptr, 0);

    auto buf = crytest::bytes("head");
    cryRandom(buf.ptr(), 300);  // three portions
    EXPECT_EQ(pbBufferLength(buf.get()), 304);
    EXPECT_EQ(crytest::raw(buf.get()).substr(0, 4), "head");
    cryRandom(nullptr, 0);

    std::set<std::string> seen;
    for (int i = 0; i < 4; i++) {
        auto data = pb::adopt(cryTryRandomData(16, i % 2));
        ASSERT_TRUE(data);
        EXPECT_EQ(pbBufferLength(data.get()), 16);
        seen.insert(crytest::raw(data.get()));
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(CryRandomDeathTest, Preconditions)
{
    unsigned char byte;
    auto buf = crytest::bytes("");
    pbBuffer *none = nullptr;
    EXPECT_DEATH(cryRandomBytes(&byte, -1), "byteCount >= 0");
    EXPECT_DEATH(cryRandomBytes(nullptr, 1), "bytes \\|\\| byteCount == 0");
    EXPECT_DEATH(cryRandom(buf.ptr(), -1), "byteCount >= 0");
    EXPECT_DEATH(cryRandom(&none, 1), "\\*buffer");
    EXPECT_DEATH((void)cryTryRandomData(0, PB_FALSE), "byteCount >= 1");
}

/* Runs in the child only: a FIPS configuration whose provider is missing. */
TEST(CryRandomFipsChild, DISABLED_FailedDrawsAreFilledOrNull)
{
    unsigned char area[200];
    EXPECT_TRUE(crytest::drawsFromKernelSource([&] { cryRandomBytes(area, sizeof area); }));
    auto buf = crytest::bytes("");
    EXPECT_TRUE(crytest::drawsFromKernelSource([&] { cryRandom(buf.ptr(), 300); }));
    EXPECT_EQ(pbBufferLength(buf.get()), 300);
    pb::Ref<pbBuffer> data;
    EXPECT_TRUE(crytest::drawsFromKernelSource([&] { data = pb::adopt(cryTryRandomData(40, PB_FALSE)); }));
    ASSERT_TRUE(data);
    EXPECT_EQ(pbBufferLength(data.get()), 40);
    EXPECT_FALSE(pb::adopt(cryTryRandomData(40, PB_TRUE)));

    auto key = crytest::bytes(std::string(16, 'k'));
    for (cryHashAlgorithm alg = CRY_HASH_ALGORITHM_MD5; alg <= CRY_HASH_ALGORITHM_SHA3_512; alg++) {
        EXPECT_FALSE(pb::adopt(cryHashTryCreate(alg))) << alg;
        EXPECT_FALSE(pb::adopt(cryMacTryCreateHmac(alg, key.get()))) << alg;
    }
    EXPECT_FALSE(pb::adopt(cryAesTryCreate(CRY_AES_MODE_ECB, CRY_AES_OPERATION_ENCRYPT, key.get())));
    EXPECT_FALSE(pb::adopt(cryAesTryCreate(CRY_AES_MODE_ECB, CRY_AES_OPERATION_DECRYPT, key.get())));
    std::printf("fips child checked\n");
}

TEST(CryRandomTest, FipsChildFillsFailedDraws)
{
    crytest::runInFipsChild("CryRandomFipsChild.DISABLED_FailedDrawsAreFilledOrNull", "fips child checked");
}

}  // namespace

}  // namespace cry_random_test

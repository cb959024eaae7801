/* One private and one public key shared by threads that each sign and verify with signers and
   verifiers of their own: the keys' libcrypto objects are only read. */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/sign/cry_sign_signer.h"
#include "cry/sign/cry_sign_verifier.h"
#include "cry/support/cry_test_support.h"

namespace cry_sign_concurrency_test {

namespace {

// For each key type, eight threads run ten rounds. A round verifies one signature over its own
// data and tries the same signature on other data, so both totals must come to 8 * 10 = 80.
TEST(CrySignConcurrencyTest, ThreadsShareKeys)
{
    const std::string dir = crytest::tempDir("shared-keys");
    for (const char *args :
         {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-algorithm EC -pkeyopt ec_paramgen_curve:prime256v1"}) {
        auto pem = crytest::pemOfFile(crytest::genpkey(dir, "key", args));
        ASSERT_TRUE(pem);
        auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(pem.get()));
        ASSERT_TRUE(key);
        auto pub = pb::adopt(cryPkeyPrivatePublicKey(key.get()));
        ASSERT_TRUE(pub);
        // Atomic because the threads count into them at once; declared inside the loop, so they
        // start at zero for each key type.
        std::atomic<int> verified{0}, refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++) {
            // The thread number is copied, since the loop changes t while the thread runs. The
            // rest is captured by reference, which holds because the join below comes before those
            // locals go.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; i++) {
                    auto data = crytest::bytes("thread " + std::to_string(t) + " round " + std::to_string(i));
                    // Thread 0 starts with SHA3_512 and thread 1 with SHA2_256, so both digests
                    // are in use on one key at once.
                    const cryHashAlgorithm alg =
                        (t + i) % 2 ? CRY_HASH_ALGORITHM_SHA2_256 : CRY_HASH_ALGORITHM_SHA3_512;
                    auto signer = pb::adopt(crySignSignerTryCreate(alg, key.get()));
                    crySignSignerUpdate(signer.get(), data.get());
                    auto signature = pb::adopt(crySignSignerFinal(signer.get()));
                    auto verifier = pb::adopt(crySignVerifierTryCreate(alg, pub.get(), signature.get()));
                    crySignVerifierUpdate(verifier.get(), data.get());
                    (crySignVerifierFinal(verifier.get()) ? verified : refused)++;
                    // Other data under the same signature is refused.
                    auto other = pb::adopt(crySignVerifierTryCreate(alg, pub.get(), signature.get()));
                    crySignVerifierUpdateBytes(other.get(), "x", 1);
                    (crySignVerifierFinal(other.get()) ? verified : refused)++;
                }
            });
        }
        // Joining must come before the counts are read and before the vector goes: destroying a
        // joinable thread ends the program.
        for (std::thread &thread : threads) thread.join();
        EXPECT_EQ(verified.load(), 80) << args;
        EXPECT_EQ(refused.load(), 80) << args;
    }
}

}  // namespace

}  // namespace cry_sign_concurrency_test

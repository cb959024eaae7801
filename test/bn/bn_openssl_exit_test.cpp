/* The process's exit leaves libcrypto's state alone, so a runtime thread that is still ending
   cannot free its thread state a second time after the clean-up freed it. Handlers given to
   OPENSSL_atexit run only inside that clean-up. */
#include <openssl/crypto.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"

namespace bn_openssl_exit_test {

namespace {

void cleanupRan() { _exit(3); }

}  // namespace

TEST(BnOpensslExitDeathTest, ExitRunsNoLibcryptoCleanup)
{
    // Not forked: a runtime thread may hold a libcrypto lock at that moment.
    pbtest::deathTestsInAFreshProgram();
    EXPECT_EXIT(
        {
            OPENSSL_init_crypto(0, nullptr);
            OPENSSL_atexit(cleanupRan);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace bn_openssl_exit_test

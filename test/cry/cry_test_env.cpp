/* The module "cry", loaded by name before the first test, as a program loads it (its seven
   dependencies first); libcrypto reads the test configuration, not the host's. */
#include "support/pb_test_support.h"

[[maybe_unused]] static const bool opensslConfigPinned = pbtest::pinOpensslConfig();

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("cry"));

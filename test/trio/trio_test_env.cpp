/* The module "trio", loaded by name before the first test, as a program loads it. */
#include "support/pb_test_support.h"

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("trio"));

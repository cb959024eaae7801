/* The main module's test program: the module loaded by name before the first test. */
#include "support/pb_test_support.h"

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("main"));

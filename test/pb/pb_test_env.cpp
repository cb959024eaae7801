/* The module "pb": the runtime registers it when it starts, and loading it by name finds it there. */
#include "support/pb_test_support.h"

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("pb"));

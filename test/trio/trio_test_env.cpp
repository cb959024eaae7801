/* The module "trio", loaded by name before the first test, as a program loads it. The runtime
   starts without module extensions: cs's record names misc, which would bring the IPC stack. */
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

const PB_INT pbtest::runtimeFlags = PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("trio"));

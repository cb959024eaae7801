/* The module "csipc", loaded by name before the first test, as a program loads it (cs and ipc
   with their dependencies first); libcrypto reads the test configuration, not the host's. The
   runtime starts without module extensions: cs's record names misc, whose start would run the
   host's commands. */
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

const PB_INT pbtest::runtimeFlags = PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;

[[maybe_unused]] static const bool opensslConfigPinned = pbtest::pinOpensslConfig();

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("csipc"));

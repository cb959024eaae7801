/* The module "ipc", loaded by name before the first test, as a program loads it (its dependencies
   first); libcrypto reads the test configuration, not the host's. The runtime starts without
   module extensions: cs's record names misc, whose start would run the host's commands. The
   product "znother" has a data directory of its own below the test temporary directory. */
#include <stdlib.h>

#include <string>

#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

const PB_INT pbtest::runtimeFlags = PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;

[[maybe_unused]] static const bool opensslConfigPinned = pbtest::pinOpensslConfig();

/* The data directory of another product, which the runtime reads from the environment at start-up. */
[[maybe_unused]] static const bool otherProductDataPath =
    setenv("QJ_ZNOTHER_DATA_PATH", (::testing::TempDir() + "znother-data").c_str(), 0) == 0;

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("ipc"));

/* The module "dbg", loaded by name before the first test, as a program loads it (ipc and trio with
   their dependencies first); libcrypto reads the test configuration, not the host's. The runtime
   starts without module extensions: cs's record names misc, whose start would run the host's
   commands. A death test that needs the object database, which only a start can turn on, runs
   its fresh program with ZN_DBG_TEST_OBJECT_DATABASE set. */
#include <stdlib.h>

#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

const PB_INT pbtest::runtimeFlags =
    PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS | (getenv("ZN_DBG_TEST_OBJECT_DATABASE") ? PB_RUNTIME_FLAG_OBJECT_DATABASE : 0);

[[maybe_unused]] static const bool opensslConfigPinned = pbtest::pinOpensslConfig();

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("dbg"));

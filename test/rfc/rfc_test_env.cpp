/* The rfc module's hooks around all tests: the shared test main starts the runtime, and module
   loading by name does not run here, so the test program calls the hooks through the module
   object itself. */
#include <gtest/gtest.h>

#include "rfc/rfc_module.h"

namespace {

class RfcModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(rfcModule()->startupFunc()); }
    void TearDown() override { rfcModule()->shutdownFunc(); }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new RfcModuleEnvironment);

}  // namespace

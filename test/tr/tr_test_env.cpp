/* The test program's environment: the runtime starts without module extensions (the module's record
   names the trace output module, which is not part of this build), and the module "tr" is loaded by
   name from the build's binary directory, as a program loads it. The runtime's shutdown unloads it.
   Also part of the ThreadSanitizer program, which builds only the Concurrency and Stress test files. */
#include <gtest/gtest.h>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

const PB_INT pbtest::runtimeFlags = PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;

namespace {

class TrModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto name = pb::adopt(pbStringCreateFromCstr("tr", -1));
        ASSERT_TRUE(pbRuntimeTryLoadModule(name.get()));
    }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TrModuleEnvironment);

}  // namespace

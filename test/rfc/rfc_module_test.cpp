#include "rfc/rfc_module.h"

#include <gtest/gtest.h>

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module_version.h"
#include "rfc_test_support.h"

namespace {

using rfctest::text;

TEST(RfcModule, Record)
{
    pb___Module *module = rfcModule();
    EXPECT_EQ(module, &rfc___module);
    EXPECT_EQ(text(pb::adopt(pbModuleName(module)).get()), "rfc");
    EXPECT_EQ(text(pb::adopt(pbModuleDescription(module)).get()), "Various RFCs");
    EXPECT_STREQ(rfc___module_record.version, "0.0");
    EXPECT_STREQ(rfc___module_record.deps, "pb");
    EXPECT_STREQ(rfc___module_record.exts, "");
    auto deps = pb::adopt(pbModuleDependenciesModuleNamesVector(module));
    ASSERT_EQ(pbVectorLength(deps.get()), 1);
    EXPECT_EQ(text(pbStringFrom(pbVectorBacking(deps.get())[0])), "pb");
    EXPECT_EQ(pbVectorLength(pb::adopt(pbModuleExtensionsModuleNamesVector(module)).get()), 0);
    EXPECT_TRUE(module->startupFunc);
    EXPECT_TRUE(module->shutdownFunc);
    EXPECT_FALSE(module->haltFunc);
    EXPECT_FALSE(module->shutdownWaitFunc);
    EXPECT_FALSE(pbModuleHasPersonality(module));
    EXPECT_TRUE(pb___ModuleCheckCompatibility(module));
}

}  // namespace

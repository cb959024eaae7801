#include "tr/tr_module.h"

#include <gtest/gtest.h>

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"
#include "tr/tr_system.h"

namespace {

std::string text(pbString *pbs) { return pbtest::utf8(pbs); }

TEST(TrModule, Record)
{
    // The program reads the module's data only through trModule(): a direct reference from this
    // (non-PIE) program would copy the object into it, and the runtime would see another copy.
    pb___Module *module = trModule();
    EXPECT_EQ(text(pb::adopt(pbModuleName(module)).get()), "tr");
    EXPECT_EQ(text(pb::adopt(pbModuleDescription(module)).get()), "Trace");
    EXPECT_STREQ(module->moduleRecord->version, "0.0");
    EXPECT_STREQ(module->moduleRecord->deps, "pb");
    EXPECT_STREQ(module->moduleRecord->exts, "trio");
    EXPECT_TRUE(module->startupFunc);
    EXPECT_TRUE(module->shutdownFunc);
    EXPECT_FALSE(module->haltFunc);
    EXPECT_FALSE(module->shutdownWaitFunc);
    EXPECT_FALSE(pbModuleHasPersonality(module));
    EXPECT_TRUE(pb___ModuleCheckCompatibility(module));
}

// The environment loaded the module by name; its extension stays unloaded.
TEST(TrModule, LoadedByNameWithoutExtensions)
{
    EXPECT_TRUE(pbRuntimeFlags() & PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS);
    auto tr = pb::adopt(pbStringCreateFromCstr("tr", -1));
    auto trio = pb::adopt(pbStringCreateFromCstr("trio", -1));
    EXPECT_EQ(pbRuntimeModule(tr.get()), trModule());
    EXPECT_EQ(pbRuntimeModule(trio.get()), nullptr);
    auto ident = pb::adopt(trSystemIdentifier());
    ASSERT_TRUE(ident);
    EXPECT_EQ(pbStringLength(pb::adopt(pbIdentifierString(ident.get())).get()), 32);
    EXPECT_FALSE(trSystemAcceptsMessages());
    EXPECT_FALSE(trSystemAcceptsHighVolumeMessages());
}

}  // namespace

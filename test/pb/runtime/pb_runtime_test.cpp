#include <gtest/gtest.h>

#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_private.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

namespace pb_runtime_test {

namespace {

TEST(RuntimeFlagsTest, Normalize)
{
    struct Case { PB_INT in, out; } cases[] = {
        {0x21, 0x1},     {0x20, 0},       {0x290, 0x290},  {0x300, 0},      {0x2000, 0},    {0x10000, 0},
        {0x1FFFF, 0x1},  {0x7FFE, 0x7FFE}, {0x3000, 0x3000}, {0x80, 0},      {0xE, 0xE},     {0x4C00, 0x4C00},
        {0x90 | 0x100, 0x190}, {0x10 | 0x100, 0x10},
    };
    for (const auto &c : cases) EXPECT_EQ(pbRuntimeFlagsNormalize(c.in), c.out) << std::hex << c.in;
    EXPECT_EQ(pbRuntimeFlags(), 0);
}

TEST(RuntimeDeathTest, TimeoutMustNotBeBelowMinusOne)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_DEATH(
        {
            pbRuntimeShutdown();
            pbRuntimeStartup(0, -2, nullptr, nullptr, nullptr, nullptr);
        },
        pbtest::abortReport("source/pb/runtime/pb_runtime", "optionalUnloadModuleTimeout >= -1"));
}

}  // namespace

}  // namespace pb_runtime_test

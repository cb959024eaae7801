#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

TEST(RuntimeTest, ComponentOrder)
{
    const std::vector<std::string> expected = {
        "RuntimeVersion", "Mem", "Unique", "Timestamp", "Obj", "StackTrace", "ExecEncapsulate", "String", "Buffer",
        "Vector", "Dict", "Generation", "FormatFlags", "Format", "BoxedNull", "BoxedBool", "StoreHints",
        "StoreValueHints", "StoreValue", "StoreEncoding", "Store", "StoreDecodeErrorCode", "Time", "Timezone",
        "Random", "RuntimeFlags", "RuntimePath", "RuntimeOs", "RuntimeHardware", "RuntimeVariant",
        "UnicodeNormalForm", "UnicodeGenc", "UnicodeCccv", "UnicodeCdmt", "UnicodeScript", "CharsetFlags",
        "Charset", "PathFlags", "PathDirectoryListFlags", "Path", "HeaderDecodeErrorCode", "MessageLevel",
        "NlfFlags", "RuntimeComputerName", "RuntimeComputerInfo", "RuntimeUserInformation", "JsonFlags",
        "JsonType", "JsonDecodeErrorCode", "JsonValue", "JsonOptions", "TagColor", "TagMatchType", "TagRewriteOperationType", "TagSet",
        "RuntimePlatform", "Abort", "ThreadPriority", "Thread", "Timer", "ProcessSystemMode", "ProcessPriority",
        "ProcessStatisticsFlags", "ProcessStatisticsDb", "ProcessSystem"};
    ASSERT_EQ(pb___RuntimeComponentsCount(), 65);
    for (PB_INT i = 0; i < 65; i++) EXPECT_EQ(pb___RuntimeComponentName(i), expected[i]) << i;

    // Exactly the components built so far take part. A component added to the build joins this
    // list; one whose hooks are misspelt is missing from it.
    const std::set<std::string> built = {
        "RuntimeVersion", "Mem", "Unique", "Timestamp", "Obj", "StackTrace", "ExecEncapsulate", "String", "Buffer",
        "Vector", "Dict", "FormatFlags", "Format", "BoxedNull", "BoxedBool", "StoreHints", "StoreValueHints",
        "StoreValue", "StoreEncoding", "Store", "StoreDecodeErrorCode", "Time", "Timezone", "Random", "RuntimeFlags",
        "PathFlags", "PathDirectoryListFlags", "Path", "HeaderDecodeErrorCode",
        "MessageLevel", "UnicodeNormalForm", "UnicodeGenc", "UnicodeCccv", "UnicodeCdmt", "UnicodeScript", "CharsetFlags", "Charset", "Abort",
        "NlfFlags", "ThreadPriority", "Thread", "Generation", "ProcessSystemMode", "ProcessPriority",
        "ProcessSystem", "Timer", "TagColor", "TagMatchType", "TagRewriteOperationType", "TagSet", "RuntimePath",
        "RuntimePlatform", "JsonFlags", "JsonType", "JsonDecodeErrorCode", "JsonValue", "JsonOptions",
        "ProcessStatisticsFlags", "ProcessStatisticsDb", "RuntimeOs", "RuntimeHardware", "RuntimeVariant",
        "RuntimeComputerName", "RuntimeComputerInfo", "RuntimeUserInformation"};
    std::set<std::string> present;
    for (PB_INT i = 0; i < 65; i++)
        if (pb___RuntimeComponentPresent(i)) present.insert(pb___RuntimeComponentName(i));
    EXPECT_EQ(present, built);

    // Shutdown is the reverse, except that the tag components keep their order after RuntimePlatform.
    std::vector<std::string> stops;
    for (PB_INT i = 0; i < 65; i++) stops.push_back(pb___RuntimeComponentShutdownName(i));
    EXPECT_EQ(stops.front(), "ProcessSystem");
    EXPECT_EQ(stops.back(), "RuntimeVersion");
    auto at = [&](const char *name) { return std::find(stops.begin(), stops.end(), name) - stops.begin(); };
    EXPECT_EQ(at("TagColor"), at("RuntimePlatform") + 1);
    EXPECT_EQ(at("TagMatchType"), at("TagColor") + 1);
    EXPECT_EQ(at("TagSet"), at("TagRewriteOperationType") + 1);
    EXPECT_EQ(at("JsonOptions"), at("TagSet") + 1);
    EXPECT_EQ(at("Mem"), 63);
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

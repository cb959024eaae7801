#include <gtest/gtest.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_private.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_version_private.h"
#include "support/pb_test_support.h"
#include "zn_module_pb.h"
#include "zn_product.h"

namespace pb_module_test {

namespace {

std::vector<std::string> strings(pbVector *vec)
{
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbVectorLength(vec); i++) {
        auto item = pb::adopt((pbString *)pbVectorObjAt(vec, i));
        out.push_back(pbtest::utf8(item.get()));
    }
    return out;
}

TEST(ModuleTest, NameRule)
{
    struct Case { const char *name; bool ok; } cases[] = {
        {"pb", true}, {"zna_admin", true}, {"a1", true}, {"abcdefghijklmnopqrstuvwxyz012345", true},
        {"", false}, {"1a", false}, {"_a", false}, {"a_", false}, {"a__b", false}, {"A", false}, {"a-b", false},
        {"abcdefghijklmnopqrstuvwxyz0123456", false},
    };
    for (const auto &c : cases) {
        auto s = pb::adopt(pbStringCreateFromCstr(c.name, -1));
        EXPECT_EQ(pbModuleNameOk(s.get()), c.ok) << c.name;
    }
}

/* The rest of pb's record is in the module table of every library (test/support). */
TEST(ModuleTest, OwnRecordFromTheBuild)
{
    pb___Module *pb = pbModule();
    EXPECT_EQ(pb, &pb___module);
    auto version = pb::adopt(pbModuleVersion(pb));
    EXPECT_EQ(pbModuleVersionCompatibility(version.get()), 0);
    EXPECT_EQ(std::string(pb___module_record.productFriendlyName), "zentrel administration");
    // The dependencies are the build's (zn_add_module DEPS).
    EXPECT_STREQ(pb___module_record.deps, ZN_MODULE_DEPENDENCIES);
}

/* A module object around a record built by the test. */
struct TestModule {
    pb___ModuleRecord record;
    pb___Module module;
    explicit TestModule(const pb___ModuleRecord &r)
        : record(r), module{PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_MODULE), &record, nullptr, nullptr, nullptr,
                            nullptr, nullptr, 0, nullptr, nullptr}
    {
    }
};

pb___ModuleRecord productRecord()
{
    return {2, ZN_PRODUCT_NAME, ZN_PRODUCT_FRIENDLY_NAME, ZN_PRODUCT_VERSION_MAJOR, ZN_PRODUCT_VERSION_MINOR,
            ZN_PRODUCT_VERSION_RELEASE, pb___RuntimeVersionProductBuildTimeCstr(), ZN_PRODUCT_VENDOR_NAME,
            ZN_PRODUCT_COPYRIGHT, "in", "Internetworking", "20.0", "cs iri pb rfc tr unix", ""};
}

TEST(ModuleTest, CompatibilityTest)
{
    pb___ModuleRecord anyProduct = {2, nullptr, nullptr, -1, -1, -1, nullptr, nullptr, nullptr,
                                    "m", "M", "1.0", "", ""};
    struct Case { const char *what; void (*change)(pb___ModuleRecord &); bool ok; } productCases[] = {
        {"as built", [](pb___ModuleRecord &) {}, true},
        {"any release", [](pb___ModuleRecord &r) { r.productVersionRelease = -1; }, true},
        {"any minor and release", [](pb___ModuleRecord &r) { r.productVersionMinor = r.productVersionRelease = -1; }, true},
        {"any minor, fixed release", [](pb___ModuleRecord &r) { r.productVersionMinor = -1; }, false},
        {"other release", [](pb___ModuleRecord &r) { r.productVersionRelease = 19; }, false},
        {"other product", [](pb___ModuleRecord &r) { r.productName = "other"; }, false},
        {"other build time", [](pb___ModuleRecord &r) { r.productBuildTime = "UTC 2000-01-01 00:00:00 (Saturday)"; }, false},
        {"no build time", [](pb___ModuleRecord &r) { r.productBuildTime = nullptr; }, true},
        {"other vendor", [](pb___ModuleRecord &r) { r.productVendorName = "x"; }, false},
        {"layout 1", [](pb___ModuleRecord &r) { r.layoutVersion = 1; }, false},
        {"bad name", [](pb___ModuleRecord &r) { r.name = "In"; }, false},
        {"no description", [](pb___ModuleRecord &r) { r.description = nullptr; }, false},
        {"bad version", [](pb___ModuleRecord &r) { r.version = "4.14.11"; }, false},
        {"bad dependency", [](pb___ModuleRecord &r) { r.deps = "cs  pb"; }, false},
        {"no extensions", [](pb___ModuleRecord &r) { r.exts = nullptr; }, false},
    };
    for (const auto &c : productCases) {
        pb___ModuleRecord r = productRecord();
        c.change(r);
        TestModule m(r);
        EXPECT_EQ(pb___ModuleCheckCompatibility(&m.module), c.ok) << c.what;
    }
    TestModule plain(anyProduct);
    EXPECT_TRUE(pb___ModuleCheckCompatibility(&plain.module));
    anyProduct.productVersionMinor = 14;
    TestModule minorWithoutMajor(anyProduct);
    EXPECT_FALSE(pb___ModuleCheckCompatibility(&minorWithoutMajor.module));
}

TEST(ModuleTest, DependencyAndExtensionLists)
{
    pb___ModuleRecord r = productRecord();
    r.exts = "zna_admin misc";
    TestModule m(r);
    auto deps = pb::adopt(pbModuleDependenciesModuleNamesVector(&m.module));
    EXPECT_EQ(strings(deps.get()), (std::vector<std::string>{"cs", "iri", "pb", "rfc", "tr", "unix"}));
    auto exts = pb::adopt(pbModuleExtensionsModuleNamesVector(&m.module));
    EXPECT_EQ(strings(exts.get()), (std::vector<std::string>{"zna_admin", "misc"}));
    auto tr = pb::adopt(pbStringCreateFromCstr("tr", -1));
    auto misc = pb::adopt(pbStringCreateFromCstr("misc", -1));
    EXPECT_TRUE(pbModuleHasDependency(&m.module, tr.get()));
    EXPECT_FALSE(pbModuleHasDependency(&m.module, misc.get()));
    EXPECT_TRUE(pbModuleHasExtension(&m.module, misc.get()));
}

TEST(ModuleVersionTest, ParsePrintCompare)
{
    struct Case { const char *text; bool ok; PB_INT major, majorInsert, minor, minorInsert; } cases[] = {
        {"20.0", true, 20, 0, 0, 0}, {"4#2.14#3", true, 4, 2, 14, 3}, {"0.0", true, 0, 0, 0, 0},
        {"1#999.0", true, 1, 999, 0, 0}, {"4.14.11", false, 0, 0, 0, 0}, {"4", false, 0, 0, 0, 0}, {"a.1", false, 0, 0, 0, 0}, {"1.-1", false, 0, 0, 0, 0},
        {"1#1000.0", false, 0, 0, 0, 0}, {"1.2x", false, 0, 0, 0, 0}, {".1", false, 0, 0, 0, 0}, {"1.", false, 0, 0, 0, 0}, {"1#.0", false, 0, 0, 0, 0},
        {"99999999999999999999.0", false, 0, 0, 0, 0}, {"9223372036854776.0", false, 0, 0, 0, 0}, {"9223372036854775#808.0", false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        auto v = pb::adopt(pbModuleVersionTryCreateFromCstr(c.text, -1));
        ASSERT_EQ(v.get() != nullptr, c.ok) << c.text;
        if (!v) continue;
        EXPECT_EQ(pbModuleVersionMajor(v.get()), c.major);
        EXPECT_EQ(pbModuleVersionMajorInsert(v.get()), c.majorInsert);
        EXPECT_EQ(pbModuleVersionMinor(v.get()), c.minor);
        EXPECT_EQ(pbModuleVersionMinorInsert(v.get()), c.minorInsert);
        auto text = pb::adopt(pbModuleVersionToString(v.get()));
        EXPECT_EQ(pbtest::utf8(text.get()), c.text);
    }
    auto twenty = pb::adopt(pbModuleVersionTryCreateFromCstr("20.0", -1));
    EXPECT_EQ(pbModuleVersionCompatibility(twenty.get()), 20000);

    struct Order { const char *smaller, *larger; } orders[] = {{"1.9", "1.10"}, {"1.0", "1#1.0"}, {"1.0#1", "1.1"},
                                                                {"1#999.5", "2.0"}};
    for (const auto &o : orders) {
        auto a = pb::adopt(pbModuleVersionTryCreateFromCstr(o.smaller, -1));
        auto b = pb::adopt(pbModuleVersionTryCreateFromCstr(o.larger, -1));
        EXPECT_EQ(pbModuleVersionCompare(a.get(), b.get()), -1) << o.smaller << " < " << o.larger;
        EXPECT_EQ(pbModuleVersionCompare(b.get(), a.get()), 1);
    }
    const PB_CHAR wide[] = {'3', '#', '1', '.', '2', 0};
    auto w = pb::adopt(pbModuleVersionTryCreateFromWcstr(wide, -1));
    ASSERT_TRUE(w);
    EXPECT_EQ(pbModuleVersionMajorInsert(w.get()), 1);
}

TEST(ModuleVersionDeathTest, CreateChecksFields)
{
    struct Case { void (*run)(); const char *expression; } cases[] = {
        {[] { pbModuleVersionCreate(-1, 0, 0, 0); }, "major >= 0"},
        {[] { pbModuleVersionCreate(0, 1000, 0, 0); }, "majorInsert >= 0 && majorInsert <= 999"},
        {[] { pbModuleVersionCreate(0, 0, -1, 0); }, "minor >= 0"},
        {[] { pbModuleVersionCreate(0, 0, 0, -1); }, "minorInsert >= 0 && minorInsert <= 999"},
        {[] { pbModuleVersionCreate(PB_INT_MAX, 0, 0, 0); }, "PB_INT_MUL_OK( major, 1000 )"},
        {[] { pbModuleVersionCreate(PB_INT_MAX / 1000, 999, 0, 0); }, "PB_INT_ADD_OK( major * 1000, majorInsert )"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/runtime/pb_module_version", c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_module_test

/* Roots and resource names: the component rule, the text form both ways, copy on write, resolution
   under the runtime's directories and the aborts of misuse. */
#include <string>
#include <vector>

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "res/res_directory.h"
#include "res/res_name_private.h"
#include "res/res_root.h"
#include "res/res_test_support.h"
#include "support/pb_test_support.h"

namespace res_name_test {

namespace {

using restest::decode;
using restest::encode;
using restest::str;

pb::Ref<resName> nameOf(PB_INT root, const std::vector<std::string> &components)
{
    auto name = pb::adopt(resNameCreate(root));
    for (const auto &c : components) resNameAppendComponent(name.ptr(), str(c).get());
    return name;
}

std::string pathText(pbPath *adopted)
{
    auto path = pb::adopt(adopted);
    return path ? pbtest::textOf(pbPathUnixTryEncode(path.get())) : "(null)";
}

TEST(ResRootTest, NamesValuesAndWritability)
{
    struct Case {
        const char *text;
        PB_INT root;
    } cases[] = {
        {"RES_ROOT_RES", RES_ROOT_RES},
        {"RES_ROOT_STORAGE", RES_ROOT_STORAGE},
        {"RES_ROOT_TRACE", RES_ROOT_TRACE},
        {"0", RES_ROOT_RES},
        {"1", RES_ROOT_STORAGE},
        {"2", RES_ROOT_TRACE},
        {" RES_ROOT_RES\t", RES_ROOT_RES},
        {" 2 ", RES_ROOT_TRACE},
        {"3", -1},
        {"-1", -1},
        {"res_root_res", -1},
        {"TRACE", -1},
        {"RES_ROOT", -1},
        {"", -1},
        {"RES_ROOT_RES/a", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(resRootFromString(str(c.text).get()), c.root) << "'" << c.text << "'";
    EXPECT_EQ(pbtest::textOf(resRootToString(RES_ROOT_RES)), "RES_ROOT_RES");
    EXPECT_EQ(pbtest::textOf(resRootToString(RES_ROOT_STORAGE)), "RES_ROOT_STORAGE");
    EXPECT_EQ(pbtest::textOf(resRootToString(RES_ROOT_TRACE)), "RES_ROOT_TRACE");
    EXPECT_FALSE(resRootWritable(RES_ROOT_RES));
    EXPECT_TRUE(resRootWritable(RES_ROOT_STORAGE));
    EXPECT_TRUE(resRootWritable(RES_ROOT_TRACE));
}

TEST(ResNameTest, ComponentRule)
{
    struct Case {
        std::string component;
        bool ok;
    } cases[] = {
        {"a", true},
        {"a.b", true},
        {"a.", true},
        {"c d", true},
        {" ", true},
        {"a:b", true},
        {"\xC3\xA4", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC2\xA0", true},
        {"-", true},
        {"~", true},
        {"..a", false},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"a\\b", false},
        {"a*", false},
        {"?", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"\x1F", false},
        {"\x7F", false},
        {"\xC2\x80", false},
        {"\xC2\x9F", false},
        {"\xC2\x85", false},
    };
    for (const auto &c : cases) EXPECT_EQ(resNameComponentOk(str(c.component).get()), c.ok) << c.component;

    auto vec = pb::adopt(pbVectorCreate());
    EXPECT_TRUE(resNameComponentsVectorOk(vec.get()));
    pbVectorAppendStringCstr(vec.ptr(), "a", -1);
    EXPECT_TRUE(resNameComponentsVectorOk(vec.get()));
    pbVectorAppendStringCstr(vec.ptr(), "..", -1);
    EXPECT_FALSE(resNameComponentsVectorOk(vec.get()));
}

TEST(ResNameTest, DecodeAndEncode)
{
    struct Case {
        std::string text;
        std::string canonical;
        PB_INT root;
        std::vector<std::string> components;
    } cases[] = {
        {"RES_ROOT_TRACE", "RES_ROOT_TRACE", RES_ROOT_TRACE, {}},
        {"RES_ROOT_STORAGE/a.b/c d", "RES_ROOT_STORAGE/a.b/c d", RES_ROOT_STORAGE, {"a.b", "c d"}},
        {"RES_ROOT_RES/a/b", "RES_ROOT_RES/a/b", RES_ROOT_RES, {"a", "b"}},
        {"1/x", "RES_ROOT_STORAGE/x", RES_ROOT_STORAGE, {"x"}},
        {" RES_ROOT_STORAGE/x", "RES_ROOT_STORAGE/x", RES_ROOT_STORAGE, {"x"}},
        {"RES_ROOT_TRACE /x", "RES_ROOT_TRACE/x", RES_ROOT_TRACE, {"x"}},
        {"0/\xC3\xA4:1/ /a.", "RES_ROOT_RES/\xC3\xA4:1/ /a.", RES_ROOT_RES, {"\xC3\xA4:1", " ", "a."}},
        // Refused: empty parts, bad components, a bad root part.
        {"", "(null)", -1, {}},
        {"/", "(null)", -1, {}},
        {"/a", "(null)", -1, {}},
        {"RES_ROOT_TRACE/", "(null)", -1, {}},
        {"RES_ROOT_TRACE//a", "(null)", -1, {}},
        {"RES_ROOT_TRACE/a/", "(null)", -1, {}},
        {"RES_ROOT_TRACE/..", "(null)", -1, {}},
        {"RES_ROOT_TRACE/a/../b", "(null)", -1, {}},
        {"RES_ROOT_TRACE/.x", "(null)", -1, {}},
        {"RES_ROOT_TRACE/a\\b", "(null)", -1, {}},
        {"RES_ROOT_TRACE/a*", "(null)", -1, {}},
        {"RES_ROOT_TRACE/a?", "(null)", -1, {}},
        {"RES_ROOT_TRACE/a\tb", "(null)", -1, {}},
        {"RES_ROOT_TRACE/a\nb", "(null)", -1, {}},
        {"res_root_trace/a", "(null)", -1, {}},
        {"3/a", "(null)", -1, {}},
        {"RES_ROOT_OTHER/a", "(null)", -1, {}},
        {"RES_ROOT_TRACE\\a", "(null)", -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto name = decode(c.text);
        EXPECT_EQ(encode(name.get()), c.canonical);
        if (!name) continue;
        EXPECT_EQ(resNameRoot(name.get()), c.root);
        ASSERT_EQ(resNameComponentsLength(name.get()), (PB_INT)c.components.size());
        for (size_t i = 0; i < c.components.size(); i++)
            EXPECT_EQ(pbtest::textOf(resNameComponentAt(name.get(), (PB_INT)i)), c.components[i]);
        EXPECT_EQ(encode(decode(c.canonical).get()), c.canonical);
        EXPECT_EQ(pbtest::textOf(resNameToString(name.get())), c.canonical);
    }
}

TEST(ResNameTest, NamesFromOneTextAreDistinctObjectsWithEqualTexts)
{
    auto a = decode("RES_ROOT_STORAGE/a");
    auto b = decode("RES_ROOT_STORAGE/a");
    EXPECT_FALSE(resNameEquals(a.get(), b.get()));
    EXPECT_TRUE(resNameEquals(a.get(), a.get()));
    EXPECT_EQ(encode(a.get()), encode(b.get()));
}

TEST(ResNameTest, EditorsCopyASharedName)
{
    auto name = nameOf(RES_ROOT_STORAGE, {"a", "b"});
    auto shared = pb::retain(name.get());
    auto copy = pb::adopt(resNameCreateFrom(name.get()));
    resNameSetRoot(name.ptr(), RES_ROOT_TRACE);
    resNameSetComponentAt(name.ptr(), 0, str("x").get());
    resNameAppendComponent(copy.ptr(), str("c").get());
    EXPECT_EQ(encode(name.get()), "RES_ROOT_TRACE/x/b");
    EXPECT_EQ(encode(shared.get()), "RES_ROOT_STORAGE/a/b");
    EXPECT_EQ(encode(copy.get()), "RES_ROOT_STORAGE/a/b/c");

    auto vec = pb::adopt(resNameComponentsVector(copy.get()));
    pbVectorAppendStringCstr(vec.ptr(), "d", -1);
    EXPECT_EQ(encode(copy.get()), "RES_ROOT_STORAGE/a/b/c");
    resNameSetComponentsVector(copy.ptr(), vec.get());
    EXPECT_EQ(encode(copy.get()), "RES_ROOT_STORAGE/a/b/c/d");
    resNameSetComponentsVector(copy.ptr(), pb::adopt(pbVectorCreate()).get());
    EXPECT_EQ(encode(copy.get()), "RES_ROOT_STORAGE");
}

TEST(ResNameTest, ResolvesUnderTheRuntimeDirectories)
{
    auto paths = pb::adopt(pbRuntimePaths());
    const PB_INT kinds[] = {PB_RUNTIME_PATH_PRODUCT_RES, PB_RUNTIME_PATH_DATA_STORAGE, PB_RUNTIME_PATH_DATA_TRACE};
    for (PB_INT root = RES_ROOT_RES; root <= RES_ROOT_TRACE; root++) {
        const std::string base = pathText(pbRuntimePathsPath(paths.get(), kinds[root]));
        ASSERT_EQ(base.back(), '/');
        auto bare = pb::adopt(resNameTryResolve(nameOf(root, {}).get()));
        ASSERT_TRUE(bare);
        EXPECT_TRUE(pbPathFlags(bare.get()) & PB_PATH_FLAG_DIRECTORY);
        EXPECT_EQ(pathText(bare.release()), base);
        auto file = pb::adopt(resNameTryResolve(nameOf(root, {"a b", "c.d"}).get()));
        ASSERT_TRUE(file);
        EXPECT_FALSE(pbPathFlags(file.get()) & PB_PATH_FLAG_DIRECTORY);
        EXPECT_EQ(pathText(file.release()), base + "a b/c.d");
    }
}

TEST(ResNameTest, RootWithoutADirectoryDoesNotResolve)
{
    auto paths = restest::rootPaths("/r", "/s", "");
    res___NameSetRuntimePaths(paths.get());
    EXPECT_EQ(pathText(resNameTryResolve(nameOf(RES_ROOT_TRACE, {}).get())), "(null)");
    EXPECT_EQ(pathText(resNameTryResolve(nameOf(RES_ROOT_TRACE, {"a"}).get())), "(null)");
    EXPECT_EQ(pathText(resNameTryResolve(nameOf(RES_ROOT_RES, {"a"}).get())), "/r/a");
    EXPECT_EQ(pathText(resNameTryResolve(nameOf(RES_ROOT_STORAGE, {}).get())), "/s/");
    res___NameSetRuntimePaths(nullptr);
    EXPECT_NE(pathText(resNameTryResolve(nameOf(RES_ROOT_TRACE, {}).get())), "(null)");
}

TEST(ResNameDeathTest, MisuseAborts)
{
    const std::string name = "source/res/res_name";
    auto bad = pb::adopt(pbVectorCreate());
    pbVectorAppendStringCstr(bad.ptr(), "..", -1);
    auto mixed = pb::adopt(pbVectorCreate());
    pbVectorAppendStringCstr(mixed.ptr(), "a", -1);
    pbVectorAppendObj(mixed.ptr(), pbBoxedIntObj(pb::adopt(pbBoxedIntCreate(1)).get()));
    auto dir = pb::adopt(resDirectoryCreate(nameOf(RES_ROOT_STORAGE, {}).get()));
    auto entry = pb::adopt(resDirectoryEntryCreate());
    struct Case {
        std::string file;
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"source/res/res_root", "RES_ROOT_OK( root )", [] { pbtest::textOf(resRootToString(3)); }},
        {"source/res/res_root", "RES_ROOT_OK( root )", [] { resRootWritable(-1); }},
        {name, "RES_ROOT_OK( root )", [] { resNameCreate(3); }},
        {name, "RES_ROOT_OK( root )", [] { resNameSetRoot(nameOf(RES_ROOT_RES, {}).ptr(), -1); }},
        {name, "resNameComponentsVectorOk( vec )",
         [&] { resNameSetComponentsVector(nameOf(RES_ROOT_RES, {}).ptr(), bad.get()); }},
        {name, "resNameComponentOk( nc )",
         [] { resNameAppendComponent(nameOf(RES_ROOT_RES, {}).ptr(), str("").get()); }},
        {name, "resNameComponentOk( nc )",
         [] { resNameSetComponentAt(nameOf(RES_ROOT_RES, {"a"}).ptr(), 0, str(".x").get()); }},
        {name, "pbVectorContainsOnly( vec, pbStringSort() )", [&] { resNameComponentsVectorOk(mixed.get()); }},
        {name, "name", [] { resNameEncode(nullptr); }},
        {name, "pbs", [] { resNameTryDecode(nullptr); }},
        {name, "nc", [] { resNameComponentOk(nullptr); }},
        {"source/res/res_directory", "resNameComponentOk( nc )",
         [&] { pb::adopt(resDirectoryEntry(dir.get(), str("..").get())); }},
        {"source/res/res_directory", "resNameComponentOk( nc )",
         [&] { resDirectoryHasEntry(dir.get(), str("a/b").get()); }},
        {"source/res/res_directory", "resNameComponentOk( nc )",
         [&] { resDirectorySetEntry(dir.ptr(), str("").get(), entry.get()); }},
        {"source/res/res_directory", "resNameComponentOk( nc )",
         [&] { resDirectoryDelEntry(dir.ptr(), str("*").get()); }},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace res_name_test

/* The trace file's and the ring's options: store forms with and without defaults, restore tables
   (what is refused keeps the default), copy on write, the compare order, and the setters' checks. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "support/pb_test_support.h"
#include "trio/file/trio_file.h"
#include "trio/file/trio_file_private.h"
#include "trio/split/trio_split.h"

namespace trio_options_test {
namespace {

// Checks the option values of the trace file and of the split ring through their store forms,
// which make every field visible as text. Expected texts are parsed and printed again by the same
// helpers as the actual ones, so layout does not matter and only content is compared. The two
// kinds share version, flags and size but differ in their names and in the ring's count, and
// several tests run both side by side. Values out of range are met in two ways: a restore drops
// them silently, while a setter aborts.
pb::Ref<pbString> s(const std::string &utf8) { return pb::adopt(pbStringCreateFromCstr(utf8.c_str(), -1)); }

// A text that does not parse is reported with its content, but the check is not fatal and the null
// reference is still returned.
pb::Ref<pbStore> store(const std::string &text)
{
    auto out = pbtest::storeFromText(text);
    EXPECT_TRUE(out) << text;
    return out;
}

// With full set, fields still at their default are written too; without it only the others appear.
// The short form therefore shows which fields have left their default.
std::string fileText(struct trioFileOptions *options, bool full)
{
    return pbtest::storeText(pb::adopt(trioFileOptionsStore(options, full ? PB_TRUE : PB_FALSE)).get());
}

std::string splitText(struct trioSplitOptions *options, bool full)
{
    return pbtest::storeText(pb::adopt(trioSplitOptionsStore(options, full ? PB_TRUE : PB_FALSE)).get());
}

// Builds the name from the root and one component, so "ring" appears in a store as
// RES_ROOT_TRACE/ring.
pb::Ref<resName> traceName(const std::string &component)
{
    auto name = pb::adopt(resNameCreate(RES_ROOT_TRACE));
    resNameAppendComponent(name.ptr(), s(component).get());
    return name;
}

TEST(TrioFileOptionsTest, StoreFormsOfTheDefaultsAndOfEveryField)
{
    auto options = pb::adopt(trioFileOptionsCreate());
    // Nothing has been set, so the short form is an empty store.
    EXPECT_EQ(fileText(options.get(), false), pbtest::storeText(store("").get()));
    // The full form lists version, flags and size. The filename and the resource name have no
    // default to show and stay out even here. The default size is 2147483648, which is 2 GiB and
    // one more than a signed 32-bit integer holds.
    EXPECT_EQ(fileText(options.get(), true),
              pbtest::storeText(store("version TRIO_VERSION_20191112\nflags \"\"\nsize 2147483648\n").get()));
    EXPECT_TRUE(trioFileOptionsVersionDefault(options.get()));
    EXPECT_TRUE(trioFileOptionsFlagsDefault(options.get()));
    EXPECT_TRUE(trioFileOptionsSizeDefault(options.get()));
    EXPECT_FALSE(trioFileOptionsHasFilename(options.get()));
    EXPECT_FALSE(trioFileOptionsHasResName(options.get()));

    trioFileOptionsSetFilename(options.ptr(), s("/tmp/x.qjtrace").get());
    trioFileOptionsSetResName(options.ptr(), traceName("y.qjtrace").get());
    trioFileOptionsSetVersion(options.ptr(), TRIO_VERSION_20160816);
    // 9 is 8 + 1, and 8 is not a known flag. The setter drops it, so the getter below returns
    // TRIO_FLAG_MARKED alone, and the store text names just that flag.
    trioFileOptionsSetFlags(options.ptr(), 9);
    trioFileOptionsSetSize(options.ptr(), 1000);
    EXPECT_EQ(trioFileOptionsFlags(options.get()), TRIO_FLAG_MARKED);
    // All five fields are now set to something other than the default, so the short form has to
    // contain each of them.
    const std::string all = pbtest::storeText(store("filename /tmp/x.qjtrace\nresName RES_ROOT_TRACE/y.qjtrace\n"
                                                    "version TRIO_VERSION_20160816\nflags TRIO_FLAG_MARKED\nsize 1000\n")
                                                  .get());
    EXPECT_EQ(fileText(options.get(), false), all);
    // Restoring the store form gives equal options.
    auto back = pb::adopt(trioFileOptionsRestore(pb::adopt(trioFileOptionsStore(options.get(), PB_FALSE)).get()));
    EXPECT_TRUE(trioFileOptionsEquals(back.get(), options.get()));

    // Default again: the marks return and the fields leave the short form.
    trioFileOptionsSetVersionDefault(options.ptr());
    trioFileOptionsSetFlagsDefault(options.ptr());
    trioFileOptionsSetSizeDefault(options.ptr());
    // The two names have no default to return to; they are deleted instead.
    trioFileOptionsDelFilename(options.ptr());
    trioFileOptionsDelResName(options.ptr());
    EXPECT_EQ(trioFileOptionsVersion(options.get()), TRIO_VERSION_20191112);
    EXPECT_EQ(trioFileOptionsSize(options.get()), 2147483648);
    // Equality with fresh options shows that nothing of the earlier values is left behind, in the
    // names as well as in the three fields with defaults.
    EXPECT_TRUE(trioFileOptionsEquals(options.get(), pb::adopt(trioFileOptionsCreate()).get()));
}

TEST(TrioSplitOptionsTest, StoreFormsOfTheDefaultsAndOfEveryField)
{
    auto options = pb::adopt(trioSplitOptionsCreate());
    EXPECT_EQ(splitText(options.get(), false), pbtest::storeText(store("").get()));
    // The ring's defaults are 10 files of 104857600 bytes, which is 100 MiB each. As with the file
    // options, unset names are missing from the full form.
    EXPECT_EQ(splitText(options.get(), true),
              pbtest::storeText(
                  store("version TRIO_VERSION_20191112\nflags \"\"\ncount 10\nsize 104857600\n").get()));
    trioSplitOptionsSetDirectoryName(options.ptr(), s("/tmp/ring/").get());
    trioSplitOptionsSetDirectoryResName(options.ptr(), traceName("ring").get());
    trioSplitOptionsSetVersion(options.ptr(), TRIO_VERSION_20181004);
    // 6 is 2 + 4, so the text below has the two ignore flags and not TRIO_FLAG_MARKED.
    trioSplitOptionsSetFlags(options.ptr(), 6);
    // 2 is the smallest count and 1 the smallest size that the setters accept.
    trioSplitOptionsSetCount(options.ptr(), 2);
    trioSplitOptionsSetSize(options.ptr(), 1);
    EXPECT_EQ(splitText(options.get(), false),
              pbtest::storeText(store("directoryName /tmp/ring/\ndirectoryResName RES_ROOT_TRACE/ring\n"
                                      "version TRIO_VERSION_20181004\n"
                                      "flags TRIO_FLAG_IGNORE_ALL_MESSAGES|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES\n"
                                      "count 2\nsize 1\n")
                                    .get()));
    // The round trip uses the full form here, where the file test uses the short one.
    auto back = pb::adopt(trioSplitOptionsRestore(pb::adopt(trioSplitOptionsStore(options.get(), PB_TRUE)).get()));
    EXPECT_TRUE(trioSplitOptionsEquals(back.get(), options.get()));
    // Resetting brings back both the value 10 and the mark that says it is the default.
    trioSplitOptionsSetCountDefault(options.ptr());
    EXPECT_EQ(trioSplitOptionsCount(options.get()), 10);
    EXPECT_TRUE(trioSplitOptionsCountDefault(options.get()));
}

/* What a restore takes: each row a store text and the short store form it restores to. */
TEST(TrioOptionsTest, RestoreKeepsTheDefaultForWhatItRefuses)
{
    // Each text goes through both restores, so a row also shows that one kind ignores the other's
    // keys: "count 2" changes the ring and leaves the file options empty. An empty form means that
    // every field kept its default. Numbers work in place of names: version 1 becomes
    // TRIO_VERSION_20181004, and in the flags row 12 is 8 + 4, of which 8 is dropped and 4 joins
    // TRIO_FLAG_MARKED. Resource names are refused for an unknown root, an empty component or a
    // component like "..b".
    struct Case {
        const char *text;
        const char *fileForm;
        const char *splitForm;
    } cases[] = {
        {"version TRIO_VERSION_20160816\n", "version TRIO_VERSION_20160816\n", "version TRIO_VERSION_20160816\n"},
        {"version 1\n", "version TRIO_VERSION_20181004\n", "version TRIO_VERSION_20181004\n"},
        {"version TRIO_VERSION_99\n", "", ""},
        {"version -1\n", "", ""},
        {"version 3\n", "", ""},
        {"size 0\n", "", ""},
        {"size -5\n", "", ""},
        {"size many\n", "", ""},
        {"size 1\n", "size 1\n", "size 1\n"},
        {"count 1\n", "", ""},
        {"count 101\n", "", ""},
        {"count 2\n", "", "count 2\n"},
        {"count 100\n", "", "count 100\n"},
        {"flags \"TRIO_FLAG_MARKED | 12\"\n", "flags TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES\n",
         "flags TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES\n"},
        {"resName RES_ROOT_TRACE/a/..b\n", "", ""},
        {"resName nowhere/a\n", "", ""},
        {"directoryResName RES_ROOT_TRACE/\n", "", ""},
        {"resName RES_ROOT_TRACE/a\n", "resName RES_ROOT_TRACE/a\n", ""},
        {"directoryResName RES_ROOT_STORAGE/r\n", "", "directoryResName RES_ROOT_STORAGE/r\n"},
        {"filename /x\nother 1\n", "filename /x\n", ""},
        {"directoryName /d/\n", "", "directoryName /d/\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // One parsed store serves both restores.
        auto input = store(c.text);
        // Compares the short form, since the full form would print the defaults as well and hide
        // whether a value was taken or refused.
        EXPECT_EQ(fileText(pb::adopt(trioFileOptionsRestore(input.get())).get(), false),
                  pbtest::storeText(store(c.fileForm).get()));
        EXPECT_EQ(splitText(pb::adopt(trioSplitOptionsRestore(input.get())).get(), false),
                  pbtest::storeText(store(c.splitForm).get()));
    }
}

TEST(TrioOptionsTest, SettersCopyASharedValueFirst)
{
    auto a = pb::adopt(trioFileOptionsCreate());
    // a and b now refer to one object. The setter gets the address of b's reference so that it can
    // point b at a copy, while a keeps the untouched original.
    auto b = pb::retain(a.get());
    trioFileOptionsSetSize(b.ptr(), 77);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(trioFileOptionsSizeDefault(a.get()));
    EXPECT_EQ(trioFileOptionsSize(b.get()), 77);

    auto c = pb::adopt(trioSplitOptionsCreate());
    auto d = pb::retain(c.get());
    trioSplitOptionsSetDirectoryName(d.ptr(), s("/d/").get());
    EXPECT_NE(c.get(), d.get());
    EXPECT_FALSE(trioSplitOptionsHasDirectoryName(c.get()));
    // A private value is changed in place.
    trioSplitOptionsSetCount(d.ptr(), 3);
    // Kept as a bare pointer on purpose: a second reference would make the value shared, and the
    // next setter would copy it instead of changing it in place.
    struct trioSplitOptions *before = d.get();
    trioSplitOptionsSetCount(d.ptr(), 4);
    EXPECT_EQ(d.get(), before);
}

/* Field by field in table order: a missing name before a present one, names by their text. */
TEST(TrioOptionsTest, CompareGoesFieldByFieldInOrder)
{
    // The variants below are derived by taking another reference and setting one field. That
    // relies on the setters copying a shared value; otherwise all of them would be the same
    // object.
    auto base = pb::adopt(trioFileOptionsCreate());
    auto named = pb::retain(base.get());
    trioFileOptionsSetFilename(named.ptr(), s("/a").get());
    auto laterName = pb::retain(named.get());
    trioFileOptionsSetFilename(laterName.ptr(), s("/b").get());
    auto withRes = pb::retain(base.get());
    trioFileOptionsSetResName(withRes.ptr(), traceName("a").get());
    auto namedSmall = pb::retain(named.get());
    trioFileOptionsSetSize(namedSmall.ptr(), 5);
    // The pair of withRes and named settles which field counts first: withRes has a resource name
    // but no filename, and it still sorts lower because the filename is compared before the
    // resource name. The array holds bare pointers, so the references above must outlive it.
    const std::pair<struct trioFileOptions *, struct trioFileOptions *> ordered[] = {
        {base.get(), named.get()},       {named.get(), laterName.get()}, {base.get(), withRes.get()},
        {withRes.get(), named.get()},    {namedSmall.get(), laterName.get()},
    };
    // Each pair is compared both ways round, so a compare that gives the same sign for both orders
    // fails.
    for (const auto &[lower, higher] : ordered) {
        EXPECT_LT(trioFileOptionsCompare(lower, higher), 0);
        EXPECT_GT(trioFileOptionsCompare(higher, lower), 0);
    }
    // A copy with a resource name and no filename compares as equal, so the missing field has to
    // match on both sides too.
    auto copy = pb::adopt(trioFileOptionsCreateFrom(withRes.get()));
    EXPECT_EQ(trioFileOptionsCompare(copy.get(), withRes.get()), 0);
}

TEST(TrioOptionsDeathTest, InvalidArgumentsAbort)
{
    // The source path each abort report has to name; together with the expression it ties the
    // abort to one particular check and not to just any crash.
    const std::string file = "source/trio/file/trio_file_options";
    const std::string split = "source/trio/split/trio_split_options";
    // The call is stored as a function so that nothing runs while the table is built; the abort
    // has to happen inside EXPECT_DEATH.
    struct Case {
        std::string where;
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {file, "TRIO_VERSION_OK( version )",
         [] {
             // Valid versions run from 0 to 2, so -1 and 3 are the nearest values on either side.
             // Both kinds of options are tried with both.
             auto o = pb::adopt(trioFileOptionsCreate());
             trioFileOptionsSetVersion(o.ptr(), -1);
         }},
        {file, "TRIO_VERSION_OK( version )",
         [] {
             auto o = pb::adopt(trioFileOptionsCreate());
             trioFileOptionsSetVersion(o.ptr(), 3);
         }},
        {split, "TRIO_VERSION_OK( version )",
         [] {
             auto o = pb::adopt(trioSplitOptionsCreate());
             trioSplitOptionsSetVersion(o.ptr(), -1);
         }},
        {split, "TRIO_VERSION_OK( version )",
         [] {
             auto o = pb::adopt(trioSplitOptionsCreate());
             trioSplitOptionsSetVersion(o.ptr(), 3);
         }},
        {file, "size > 0",
         [] {
             // 0 is the largest size refused; the restore table shows that 1 is taken.
             auto o = pb::adopt(trioFileOptionsCreate());
             trioFileOptionsSetSize(o.ptr(), 0);
         }},
        {split, "size > 0",
         [] {
             auto o = pb::adopt(trioSplitOptionsCreate());
             trioSplitOptionsSetSize(o.ptr(), 0);
         }},
        {split, "count >= 2 && count <= 100",
         [] {
             // 1 and 101 lie just outside the range, whose ends 2 and 100 are accepted in the
             // restore table.
             auto o = pb::adopt(trioSplitOptionsCreate());
             trioSplitOptionsSetCount(o.ptr(), 1);
         }},
        {split, "count >= 2 && count <= 100",
         [] {
             auto o = pb::adopt(trioSplitOptionsCreate());
             trioSplitOptionsSetCount(o.ptr(), 101);
         }},
        {file, "filename",
         [] {
             // Null is not a way to clear a name; trioFileOptionsDelFilename does that.
             auto o = pb::adopt(trioFileOptionsCreate());
             trioFileOptionsSetFilename(o.ptr(), nullptr);
         }},
        {file, "resName",
         [] {
             auto o = pb::adopt(trioFileOptionsCreate());
             trioFileOptionsSetResName(o.ptr(), nullptr);
         }},
        {split, "directoryName",
         [] {
             auto o = pb::adopt(trioSplitOptionsCreate());
             trioSplitOptionsSetDirectoryName(o.ptr(), nullptr);
         }},
        {split, "directoryResName",
         [] {
             // The ring's two directory names have the same precondition as the file's names, each
             // checked under its own parameter name.
             auto o = pb::adopt(trioSplitOptionsCreate());
             trioSplitOptionsSetDirectoryResName(o.ptr(), nullptr);
         }},
        {file, "store", [] { trioFileOptionsRestore(nullptr); }},
        {split, "store", [] { trioSplitOptionsRestore(nullptr); }},
        {"source/trio/file/trio_file", "opt", [] { trioFileCreate(nullptr, nullptr); }},
        {"source/trio/file/trio_file", "opt", [] { trio___FileCreate(nullptr, PB_TRUE, nullptr); }},
        {"source/trio/split/trio_split", "opt", [] { trioSplitCreate(nullptr, nullptr); }},
    };
    // Each call dies in a child process, so the loop goes on to the next row. The last rows need
    // no options object: they pass null straight to the restore and create functions.
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), pbtest::abortReport(c.where, c.expression)) << c.where << " " << c.expression;
}

}  // namespace
}  // namespace trio_options_test

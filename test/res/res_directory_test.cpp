/* Directory listings as values: entries in component order, copy on write, the store form and the
   forgiving restore. */
#include <string>

#include "pb/base/pb_store.h"
#include "res/res_directory.h"
#include "res/res_test_support.h"
#include "support/pb_test_support.h"

namespace res_directory_test {

namespace {

using restest::str;

// Checks directory listing values by flattening them to one line of text and comparing that with
// an expected string. Entries made by entryOf go into a listing through setters, and listingText
// reads the result back by index, so one comparison covers the name, the order and the directory
// marks. The first test changes one holder of a shared value and looks at the others. The second
// sends a listing through its store form and feeds damaged stores to the restore.
pb::Ref<struct resDirectoryEntry> entryOf(bool directory)
{
    auto entry = pb::adopt(resDirectoryEntryCreate());
    resDirectoryEntrySetDirectory(entry.ptr(), directory);
    return entry;
}

// Borrows dir and walks it by index, so the text keeps the listing's own order. A directory entry
// gets a trailing slash: B as a file and b as a directory under storage name d give
// "RES_ROOT_STORAGE/d: B b/".
std::string listingText(resDirectory *dir)
{
    std::string out = restest::encode(pb::adopt(resDirectoryName(dir)).get()) + ":";
    for (PB_INT i = 0; i < resDirectoryLength(dir); i++) {
        auto entry = pb::adopt(resDirectoryEntryAt(dir, i));
        out += " " + pbtest::textOf(resDirectoryNameComponentAt(dir, i)) +
               (resDirectoryEntryDirectory(entry.get()) ? "/" : "");
    }
    return out;
}

TEST(ResDirectoryTest, EntriesInComponentOrderAndCopyOnWrite)
{
    auto dir = pb::adopt(resDirectoryCreate(restest::decode("RES_ROOT_STORAGE/d").get()));
    // The names go in out of order, so the sorted text further down can't come from insertion
    // order.
    for (const char *nc : {"b", "\xC3\xA4", "B", "ab", "a"})
        resDirectorySetEntry(dir.ptr(), str(nc).get(), entryOf(false).get());
    // Setting a component that is already present replaces its entry: b appears once in the text,
    // now as "b/".
    resDirectorySetEntry(dir.ptr(), str("b").get(), entryOf(true).get());
    EXPECT_EQ(listingText(dir.get()), "RES_ROOT_STORAGE/d: B a ab b/ \xC3\xA4");
    EXPECT_TRUE(resDirectoryHasEntry(dir.get(), str("ab").get()));
    EXPECT_FALSE(resDirectoryHasEntry(dir.get(), str("c").get()));
    EXPECT_FALSE(pb::adopt(resDirectoryEntry(dir.get(), str("c").get())));
    EXPECT_TRUE(resDirectoryEntryDirectory(pb::adopt(resDirectoryEntry(dir.get(), str("b").get())).get()));

    // The second reference makes the value shared. The delete on dir must then leave shared with
    // its "ab", which works because the setters take the address of the reference and can put a
    // fresh copy there.
    auto shared = pb::retain(dir.get());
    auto copy = pb::adopt(resDirectoryCreateFrom(dir.get()));
    resDirectoryDelEntry(dir.ptr(), str("ab").get());
    resDirectorySetName(copy.ptr(), restest::decode("RES_ROOT_TRACE").get());
    resDirectoryClear(copy.ptr());
    EXPECT_EQ(listingText(dir.get()), "RES_ROOT_STORAGE/d: B a b/ \xC3\xA4");
    EXPECT_EQ(listingText(shared.get()), "RES_ROOT_STORAGE/d: B a ab b/ \xC3\xA4");
    EXPECT_EQ(listingText(copy.get()), "RES_ROOT_TRACE:");

    auto entry = entryOf(true);
    auto entryShared = pb::retain(entry.get());
    resDirectoryEntrySetDirectory(entry.ptr(), PB_FALSE);
    EXPECT_FALSE(resDirectoryEntryDirectory(entry.get()));
    EXPECT_TRUE(resDirectoryEntryDirectory(entryShared.get()));
    // A nonzero flag is stored as PB_TRUE. The comparison is by equality because a stored 7 would
    // pass a plain truth check.
    resDirectoryEntrySetDirectory(entry.ptr(), 7);
    EXPECT_EQ(resDirectoryEntryDirectory(entry.get()), PB_TRUE);
    EXPECT_FALSE(resDirectoryEntryDirectory(pb::adopt(resDirectoryEntryCreate()).get()));
}

TEST(ResDirectoryTest, StoreFormAndRestore)
{
    auto dir = pb::adopt(resDirectoryCreate(restest::decode("2/t").get()));
    resDirectorySetEntry(dir.ptr(), str("x y").get(), entryOf(true).get());
    resDirectorySetEntry(dir.ptr(), str("a").get(), entryOf(false).get());
    auto stored = pb::adopt(resDirectoryStore(dir.get()));
    // "a" comes before "x y" although it was set second, and the numeric root in "2/t" is stored
    // by its name. The expected text is parsed and printed again, so layout differences don't
    // count.
    auto want = pbtest::storeFromText(
        "name RES_ROOT_TRACE/t\n"
        "entries [\n  {\n    nc a\n    entry {\n      directory false\n    }\n  }\n"
        "  {\n    nc \"x y\"\n    entry {\n      directory true\n    }\n  }\n]\n");
    ASSERT_TRUE(want);
    EXPECT_EQ(pbtest::storeText(stored.get()), pbtest::storeText(want.get()));
    auto restored = pb::adopt(resDirectoryTryRestore(stored.get()));
    ASSERT_TRUE(restored);
    EXPECT_EQ(listingText(restored.get()), listingText(dir.get()));

    auto empty = pb::adopt(resDirectoryStore(pb::adopt(resDirectoryCreate(restest::decode("0").get())).get()));
    EXPECT_EQ(pbtest::storeText(empty.get()),
              pbtest::storeText(pbtest::storeFromText("name RES_ROOT_RES\nentries [\n]\n").get()));

    // Without a usable name the restore gives nothing, shown as "(none)"; bad entries are dropped
    // singly. In the last row the string, "..", the entryless x and the two without a usable nc
    // vanish. The first y has an unreadable flag and counts as a file, then the second y replaces
    // it, giving "y/ z".
    struct Case {
        const char *text;
        const char *listing;
    } cases[] = {
        {"entries [\n]\n", "(none)"},
        {"name RES_ROOT_TRACE/\n", "(none)"},
        {"name RES_ROOT_OTHER\n", "(none)"},
        {"name { }\n", "(none)"},
        {"name 1\n", "RES_ROOT_STORAGE:"},
        {"name 1\nentries x\n", "RES_ROOT_STORAGE:"},
        {"name 1\nentries { one { nc a\n entry { directory true } } }\n", "RES_ROOT_STORAGE: a/"},
        {"name 1\nentries [\n \"v\"\n { nc \"..\"\n entry { directory true } }\n { nc x }\n { entry { } }\n"
         " { nc { }\n entry { } }\n { nc y\n entry { directory maybe } }\n { nc y\n entry { directory true } }\n"
         " { nc z\n entry { } }\n]\n",
         "RES_ROOT_STORAGE: y/ z"},
    };
    for (const auto &c : cases) {
        auto store = pbtest::storeFromText(c.text);
        ASSERT_TRUE(store) << c.text;
        auto listing = pb::adopt(resDirectoryTryRestore(store.get()));
        EXPECT_EQ(listing ? listingText(listing.get()) : "(none)", c.listing) << c.text;
    }

    auto entryStore = pb::adopt(resDirectoryEntryStore(entryOf(true).get()));
    EXPECT_EQ(pbtest::storeText(entryStore.get()), pbtest::storeText(pbtest::storeFromText("directory true\n").get()));
    // Restoring an entry has no failure result here: a missing, unreadable or nested flag gives an
    // entry that is not a directory.
    for (const char *text : {"", "directory maybe\n", "directory { }\n", "other true\n"})
        EXPECT_FALSE(
            resDirectoryEntryDirectory(pb::adopt(resDirectoryEntryRestore(pbtest::storeFromText(text).get())).get()))
            << text;
}

}  // namespace

}  // namespace res_directory_test

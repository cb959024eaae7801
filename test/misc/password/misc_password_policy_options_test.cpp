/* Password policies and blacklist items: defaults, the derived constraint areas, store round
   trips, restores of damaged stores and the setters' aborts. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "misc/password/misc_password_policy_options.h"
#include "misc/password/misc_password_verify.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misc_password_policy_options_test {
namespace {

using Policy = pb::Ref<miscPasswordPolicyOptions>;
using Item = pb::Ref<miscPasswordBlacklistItem>;

// The byte count is passed explicitly because defaultInvalid() starts with a zero byte. A length
// taken from the terminator would turn that text into an empty one.
pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size()));
}

// The text is released at the end of the return expression, yet the tests read the match later, so
// they rely on the item keeping hold of it.
Item item(const std::string &match) { return pb::adopt(miscPasswordBlacklistItemCreate(str(match).get())); }

// Policies are compared as a whole through this text. With full false only values that were set
// appear, with full true the defaults are written as well.
std::string storeOf(miscPasswordPolicyOptions *opt, bool full)
{
    return pbtest::storeText(pb::adopt(miscPasswordPolicyOptionsStore(opt, PB_BOOL_FROM(full))).get());
}

// ASSERT_TRUE cannot be used in a function that returns a value. A text that does not parse is
// therefore reported with its content first, and the null store then aborts in the restore.
Policy restored(const std::string &text)
{
    auto store = pbtest::storeFromText(text);
    EXPECT_TRUE(store) << text;
    return pb::adopt(miscPasswordPolicyOptionsRestore(store.get()));
}

/* The store text of a store built by fill. */
std::string textOf(const std::function<void(pbStore **)> &fill)
{
    // The expected texts come from the same store writer as the actual ones, so the tests fix keys
    // and values but do not depend on how a store is laid out as text.
    auto store = pb::adopt(pbStoreCreate());
    fill(store.ptr());
    return pbtest::storeText(store.get());
}

// Builds the 33 characters refused by default: 0x00 to 0x1f from the loop, and 0x7f, which lies
// apart from that range and is added at the end.
std::string defaultInvalid()
{
    std::string out;
    for (int ch = 0; ch < 0x20; ch++) out += (char)ch;
    return out + '\x7f';
}

// Pins down what a policy answers before any setter ran, and that its markers and both store forms
// agree with those answers.
TEST(MiscPasswordPolicyOptionsTest, NewPolicy)
{
    Policy opt = pb::adopt(miscPasswordPolicyOptionsCreate());
    using Getter = PB_INT (*)(miscPasswordPolicyOptions *);
    using Has = PB_BOOL (*)(miscPasswordPolicyOptions *);
    // Each number is paired with its presence query, because -1 from the getter and a false answer
    // must go together. A minimum of 0 is a value that was set and differs from this state.
    const std::pair<Getter, Has> numbers[] = {
        {miscPasswordPolicyOptionsMinLength, miscPasswordPolicyOptionsHasMinLength},
        {miscPasswordPolicyOptionsMaxLength, miscPasswordPolicyOptionsHasMaxLength},
        {miscPasswordPolicyOptionsMinDigits, miscPasswordPolicyOptionsHasMinDigits},
        {miscPasswordPolicyOptionsMinCharacters, miscPasswordPolicyOptionsHasMinCharacters},
        {miscPasswordPolicyOptionsMinLowerCase, miscPasswordPolicyOptionsHasMinLowerCase},
        {miscPasswordPolicyOptionsMinUpperCase, miscPasswordPolicyOptionsHasMinUpperCase},
        {miscPasswordPolicyOptionsMinSpecial, miscPasswordPolicyOptionsHasMinSpecial},
    };
    for (auto [get, has] : numbers) {
        EXPECT_EQ(get(opt.get()), -1);
        EXPECT_FALSE(has(opt.get()));
    }
    // The areas are derived from the minimums, and with none configured the result is 0 while the
    // marker still says default.
    EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(opt.get()), 0);
    EXPECT_TRUE(miscPasswordPolicyOptionsConstraintAreasDefault(opt.get()));
    EXPECT_FALSE(miscPasswordPolicyOptionsPatterns(opt.get()));
    EXPECT_TRUE(miscPasswordPolicyOptionsPatternsDefault(opt.get()));
    EXPECT_TRUE(miscPasswordPolicyOptionsInvalidCharactersDefault(opt.get()));
    EXPECT_EQ(pbtest::textOf(miscPasswordPolicyOptionsInvalidCharacters(opt.get())), defaultInvalid());
    EXPECT_EQ(miscPasswordVerficationOptionsBlacklistLength(opt.get()), 0);

    // Nothing was set, so the short form has to equal a store that was never filled.
    EXPECT_EQ(storeOf(opt.get(), false), textOf([](pbStore **) {}));
    // Even the full form leaves out the seven numbers, since an unset number has no default value
    // that could be written. Only the three settings with a real default appear, and the empty
    // blacklist adds no key either.
    EXPECT_EQ(storeOf(opt.get(), true), textOf([](pbStore **s) {
                  pbStoreSetValueIntCstr(s, "constraintAreas", -1, 0);
                  pbStoreSetValueBoolCstr(s, "patterns", -1, PB_FALSE);
                  pbStoreSetValueCstr(s, "invalidCharacters", -1, str(defaultInvalid()).get());
              }));
}

/* The default follows the area minimums above 0; length bounds never count; an explicit value
   stays; resetting the marker recomputes. */
TEST(MiscPasswordPolicyOptionsTest, ConstraintAreasFollowTheMinimums)
{
    Policy opt = pb::adopt(miscPasswordPolicyOptionsCreate());
    // One minimum above 0 makes one area, without any call that touches the areas themselves.
    miscPasswordPolicyOptionsSetMinDigits(opt.ptr(), 1);
    EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(opt.get()), 1);
    // This minimum is set but 0, so the count must still be 1 after this call and the two length
    // calls.
    miscPasswordPolicyOptionsSetMinCharacters(opt.ptr(), 0);
    miscPasswordPolicyOptionsSetMinLength(opt.ptr(), 5);
    miscPasswordPolicyOptionsSetMaxLength(opt.ptr(), 9);
    EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(opt.get()), 1);
    // Digits, lower case, upper case and special characters are now above 0, which gives 4. The
    // sizes 1, 2, 2 and 3 do not enter the count, only the fact that they are positive.
    miscPasswordPolicyOptionsSetMinLowerCase(opt.ptr(), 2);
    miscPasswordPolicyOptionsSetMinUpperCase(opt.ptr(), 2);
    miscPasswordPolicyOptionsSetMinSpecial(opt.ptr(), 3);
    EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(opt.get()), 4);
    // Deleting a minimum has to recompute as setting one does: lower case, upper case and special
    // characters remain, so 4 becomes 3.
    miscPasswordPolicyOptionsDelMinDigits(opt.ptr());
    EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(opt.get()), 3);
    EXPECT_TRUE(miscPasswordPolicyOptionsConstraintAreasDefault(opt.get()));

    // From here on the value is explicit. The next call brings the number of positive minimums
    // back to 4, and the areas must nevertheless stay at 1.
    miscPasswordPolicyOptionsSetConstraintAreas(opt.ptr(), 1);
    miscPasswordPolicyOptionsSetMinDigits(opt.ptr(), 4);
    EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(opt.get()), 1);
    EXPECT_FALSE(miscPasswordPolicyOptionsConstraintAreasDefault(opt.get()));
    // The reset must count the minimums as they are now, including the digits set while the
    // explicit value was in force. The result is 4, not the 3 that was derived last.
    miscPasswordPolicyOptionsSetConstraintAreasDefault(opt.ptr());
    EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(opt.get()), 4);
    EXPECT_TRUE(miscPasswordPolicyOptionsConstraintAreasDefault(opt.get()));
}

/* Editors copy a shared policy or item first; the blacklist keeps its order. */
TEST(MiscPasswordPolicyOptionsTest, CopyOnWriteAndBlacklist)
{
    Policy opt = pb::adopt(miscPasswordPolicyOptionsCreate());
    // The second reference makes the policy shared, so the first edit through opt has to put a
    // fresh copy into opt and leave this object as it was.
    Policy shared = pb::retain(opt.get());
    miscPasswordPolicyOptionsSetPatterns(opt.ptr(), PB_TRUE);
    // An empty text is a setting of its own, meaning that no character is refused. It differs from
    // the default and clears the marker.
    miscPasswordPolicyOptionsSetInvalidCharacters(opt.ptr(), str("").get());
    for (const char *match : {"one", "two", "three"})
        miscPasswordVerficationOptionsBlacklistAppend(opt.ptr(), item(match).get());
    // Both the address and the contents are checked: opt must point to another object, and the old
    // one must show neither the pattern setting nor the appended items.
    EXPECT_NE(opt.get(), shared.get());
    EXPECT_FALSE(miscPasswordPolicyOptionsPatterns(shared.get()));
    EXPECT_EQ(miscPasswordVerficationOptionsBlacklistLength(shared.get()), 0);

    // Removing index 1 takes out "two", and "three" moves from index 2 to index 1.
    miscPasswordVerficationOptionsBlacklistDelete(opt.ptr(), 1);
    ASSERT_EQ(miscPasswordVerficationOptionsBlacklistLength(opt.get()), 2);
    Item second = pb::adopt(miscPasswordVerficationOptionsBlacklistAt(opt.get(), 1));
    EXPECT_EQ(pbtest::textOf(miscPasswordBlacklistItemMatch(second.get())), "three");
    // An index just past the end gives null. A negative index aborts instead, as the Preconditions
    // test shows.
    EXPECT_FALSE(pb::adopt(miscPasswordVerficationOptionsBlacklistAt(opt.get(), 2)));
    EXPECT_EQ(pbVectorLength(pb::adopt(miscPasswordVerficationOptionsBlacklist(opt.get())).get()), 2);

    Item entry = item("Secret");
    // Items follow the same rule as policies: with a second holder, the edits of entry must not
    // show through sharedEntry.
    Item sharedEntry = pb::retain(entry.get());
    miscPasswordBlacklistItemSetSubstring(entry.ptr(), PB_TRUE);
    miscPasswordBlacklistItemSetMatch(entry.ptr(), str("other").get());
    EXPECT_FALSE(miscPasswordBlacklistItemSubstring(sharedEntry.get()));
    EXPECT_EQ(pbtest::textOf(miscPasswordBlacklistItemMatch(sharedEntry.get())), "Secret");

    // Clearing the list and resetting both markers undoes all edits made above, so the short store
    // must be empty again. An emptied blacklist must not leave a key behind.
    miscPasswordVerficationOptionsBlacklistClear(opt.ptr());
    EXPECT_EQ(miscPasswordVerficationOptionsBlacklistLength(opt.get()), 0);
    miscPasswordPolicyOptionsSetPatternsDefault(opt.ptr());
    miscPasswordPolicyOptionsSetInvalidCharactersDefault(opt.ptr());
    EXPECT_EQ(storeOf(opt.get(), false), textOf([](pbStore **) {}));
}

// Follows the two item flags through default, restored, changed and reset states. The marker, not
// the value, decides whether a flag is written in the short form.
TEST(MiscPasswordPolicyOptionsTest, ItemMarkersAndStores)
{
    Item entry = item("Secret");
    // The two defaults are opposite: an item matches the whole password only, but ignores case.
    EXPECT_FALSE(miscPasswordBlacklistItemSubstring(entry.get()));
    EXPECT_TRUE(miscPasswordBlacklistItemSubstringDefault(entry.get()));
    EXPECT_TRUE(miscPasswordBlacklistItemIgnoreCase(entry.get()));
    EXPECT_TRUE(miscPasswordBlacklistItemIngoreCaseDefault(entry.get()));
    auto storeText = [](miscPasswordBlacklistItem *i, bool full) {
        return pbtest::storeText(pb::adopt(miscPasswordBlacklistItemStore(i, PB_BOOL_FROM(full))).get());
    };
    // The match has no default and no marker, so it is written even in the short form.
    const std::string onlyMatch = textOf([](pbStore **s) { pbStoreSetValueCstr(s, "match", -1, str("Secret").get()); });
    EXPECT_EQ(storeText(entry.get(), false), onlyMatch);
    const std::string full = textOf([](pbStore **s) {
        pbStoreSetValueCstr(s, "match", -1, str("Secret").get());
        pbStoreSetValueBoolCstr(s, "substring", -1, PB_FALSE);
        pbStoreSetValueBoolCstr(s, "ignoreCase", -1, PB_TRUE);
    });
    EXPECT_EQ(storeText(entry.get(), true), full);

    // Read back, a value equal to the default still clears its marker and is stored again.
    Item back = pb::adopt(miscPasswordBlacklistItemTryRestore(pbtest::storeFromText(full).get()));
    // ASSERT stops the test here because the calls below need an item to work on.
    ASSERT_TRUE(back);
    EXPECT_FALSE(miscPasswordBlacklistItemSubstringDefault(back.get()));
    EXPECT_FALSE(miscPasswordBlacklistItemIngoreCaseDefault(back.get()));
    // The short form of the restored item equals the full text, which is possible only if both
    // markers were cleared by reading the keys.
    EXPECT_EQ(storeText(back.get(), false), full);
    // With only the match in the store, both flags stay at their defaults and keep their markers.
    back = pb::adopt(miscPasswordBlacklistItemTryRestore(pbtest::storeFromText(onlyMatch).get()));
    EXPECT_TRUE(miscPasswordBlacklistItemSubstringDefault(back.get()));
    EXPECT_TRUE(miscPasswordBlacklistItemIngoreCaseDefault(back.get()));

    // Both flags now differ from their defaults, so the short form has to carry them.
    miscPasswordBlacklistItemSetSubstring(entry.ptr(), PB_TRUE);
    miscPasswordBlacklistItemSetIgnoreCase(entry.ptr(), PB_FALSE);
    EXPECT_EQ(storeText(entry.get(), false), textOf([](pbStore **s) {
                  pbStoreSetValueCstr(s, "match", -1, str("Secret").get());
                  pbStoreSetValueBoolCstr(s, "substring", -1, PB_TRUE);
                  pbStoreSetValueBoolCstr(s, "ignoreCase", -1, PB_FALSE);
              }));
    // A reset has to bring back the value as well as the marker. The store text shows only the
    // marker, so the value of ignoreCase is read separately below.
    miscPasswordBlacklistItemSetSubstringDefault(entry.ptr());
    miscPasswordBlacklistItemSetIgnoreCaseDefault(entry.ptr());
    EXPECT_EQ(storeText(entry.get(), false), onlyMatch);
    EXPECT_TRUE(miscPasswordBlacklistItemIgnoreCase(entry.get()));

    // An item cannot exist without a match. Such a store gives null and does not abort, which lets
    // a policy restore skip the member.
    EXPECT_FALSE(pb::adopt(miscPasswordBlacklistItemTryRestore(pbtest::storeFromText(textOf([](pbStore **s) {
                                                                   pbStoreSetValueBoolCstr(s, "substring", -1, PB_TRUE);
                                                               })).get())));
}

/* Every field away from its default and the full defaults come back as they were stored. */
TEST(MiscPasswordPolicyOptionsTest, StoreRoundTrips)
{
    Policy opt = pb::adopt(miscPasswordPolicyOptionsCreate());
    miscPasswordPolicyOptionsSetMinLength(opt.ptr(), 8);
    // A limit of 0 is a set value and must reach the store. If it were treated like an unset
    // number, the policy read back would answer -1.
    miscPasswordPolicyOptionsSetMaxLength(opt.ptr(), 0);
    miscPasswordPolicyOptionsSetMinDigits(opt.ptr(), 2);
    miscPasswordPolicyOptionsSetMinCharacters(opt.ptr(), 3);
    miscPasswordPolicyOptionsSetMinLowerCase(opt.ptr(), 0);
    miscPasswordPolicyOptionsSetMinUpperCase(opt.ptr(), 1);
    miscPasswordPolicyOptionsSetMinSpecial(opt.ptr(), 4);
    // This equals the default, but setting it clears the marker, so the key has to appear in the
    // short form too.
    miscPasswordPolicyOptionsSetPatterns(opt.ptr(), PB_FALSE);
    // The two-byte letter, the space and the tab check that the store text carries non-ASCII and
    // control characters unchanged.
    miscPasswordPolicyOptionsSetInvalidCharacters(opt.ptr(), str("\xc3\xa4 \t").get());
    Item entry = item("\xce\xa3\xce\xb5");
    miscPasswordBlacklistItemSetSubstring(entry.ptr(), PB_TRUE);
    miscPasswordVerficationOptionsBlacklistAppend(opt.ptr(), entry.get());
    miscPasswordVerficationOptionsBlacklistAppend(opt.ptr(), item("plain").get());

    // The value -1 stands for a pass without an explicit setting. It has to come first because the
    // later passes keep working on the same policy.
    const auto areas = {-1, 0, 3};
    for (int explicitAreas : areas) {
        SCOPED_TRACE(explicitAreas);
        // In the first pass the areas stay derived: digits 3rd to none, they count 4 from digits,
        // letters, upper case and special characters, while the lower case minimum of 0 adds
        // nothing.
        if (explicitAreas >= 0) miscPasswordPolicyOptionsSetConstraintAreas(opt.ptr(), explicitAreas);
        for (bool full : {false, true}) {
            const std::string text = storeOf(opt.get(), full);
            Policy back = restored(text);
            EXPECT_EQ(storeOf(back.get(), full), text) << full;
            // The full forms are compared in both rounds, so a short store must also bring back
            // the defaults it left out. Markers may differ after a full store, because its
            // defaults are read back as set values.
            EXPECT_EQ(storeOf(back.get(), true), storeOf(opt.get(), true)) << full;
        }
    }
    // A policy without any setting is the other extreme: its short store is empty and its full
    // store holds defaults only.
    for (bool full : {false, true}) {
        Policy fresh = pb::adopt(miscPasswordPolicyOptionsCreate());
        Policy back = restored(storeOf(fresh.get(), full));
        EXPECT_EQ(storeOf(back.get(), full), storeOf(fresh.get(), full));
    }
    // Items inside a policy are stored as with full false.
    const std::string text = storeOf(opt.get(), true);
    // Finding the second item first proves that the list is in the text. Without this, the missing
    // ignoreCase key would prove nothing.
    EXPECT_NE(text.find("plain"), std::string::npos);
    EXPECT_EQ(text.find("ignoreCase"), std::string::npos) << text;
}

/* Keys missing, of another kind or negative keep their defaults; blacklist members that do not
   restore are skipped. */
TEST(MiscPasswordPolicyOptionsTest, RestoreOfDamagedStores)
{
    // The check borrows the restored policy. A case that wants to edit it must take its own
    // reference first.
    struct Case {
        const char *name;
        std::function<void(pbStore **)> fill;
        std::function<void(miscPasswordPolicyOptions *)> check;
    };
    // Builds one blacklist member with keys left out at will: a null match omits the match, and a
    // negative substring omits the flag, while 0 and 1 store it.
    auto member = [](const char *match, int substring) {
        auto store = pb::adopt(pbStoreCreate());
        if (match) pbStoreSetValueCstr(store.ptr(), "match", -1, str(match).get());
        if (substring >= 0) pbStoreSetValueBoolCstr(store.ptr(), "substring", -1, PB_BOOL_FROM(substring));
        return store;
    };
    const Case cases[] = {
        {"areas by default",
         [](pbStore **s) {
             // The derived count must also be right when the minimums come from a store: two
             // positive ones give 2 and leave the marker in place.
             pbStoreSetValueIntCstr(s, "minDigits", -1, 2);
             pbStoreSetValueIntCstr(s, "minUpperCase", -1, 1);
         },
         [](miscPasswordPolicyOptions *o) {
             EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(o), 2);
             EXPECT_TRUE(miscPasswordPolicyOptionsConstraintAreasDefault(o));
         }},
        {"a zero minimum is no area", [](pbStore **s) { pbStoreSetValueIntCstr(s, "minDigits", -1, 0); },
         [](miscPasswordPolicyOptions *o) {
             // The 0 is kept as the minimum and not dropped like a negative number, yet it does
             // not count.
             EXPECT_EQ(miscPasswordPolicyOptionsMinDigits(o), 0);
             EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(o), 0);
         }},
        {"explicit areas stay",
         [](pbStore **s) {
             pbStoreSetValueIntCstr(s, "minDigits", -1, 2);
             pbStoreSetValueIntCstr(s, "constraintAreas", -1, 1);
         },
         [](miscPasswordPolicyOptions *o) {
             EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(o), 1);
             // The setter needs the address of a reference of its own. After the edit there are
             // two positive minimums, and the areas read from the store must still be 1.
             Policy edited = pb::retain(o);
             miscPasswordPolicyOptionsSetMinSpecial(edited.ptr(), 3);
             EXPECT_EQ(miscPasswordPolicyOptionsConstraintAreas(edited.get()), 1);
         }},
        {"negative numbers",
         [](pbStore **s) {
             // The setters abort on a negative number, so these values show that a restore gets
             // past them without aborting. One -5 goes to each numeric key.
             for (const char *key : {"minLength", "maxLength", "minDigits", "minCharacters", "minLowerCase",
                                     "minUpperCase", "minSpecial", "constraintAreas"})
                 pbStoreSetValueIntCstr(s, key, -1, -5);
         },
         [](miscPasswordPolicyOptions *o) {
             EXPECT_FALSE(miscPasswordPolicyOptionsHasMinLength(o));
             EXPECT_FALSE(miscPasswordPolicyOptionsHasMinSpecial(o));
             EXPECT_TRUE(miscPasswordPolicyOptionsConstraintAreasDefault(o));
         }},
        {"wrong kinds",
         [](pbStore **s) {
             // Each key gets a value it cannot use: words for a number, a flag and a list, a
             // nested store for a text, and a flag for a number. None may abort or count as set.
             pbStoreSetValueCstr(s, "minLength", -1, str("eight").get());
             pbStoreSetValueCstr(s, "patterns", -1, str("maybe").get());
             pbStoreSetValueCstr(s, "blacklist", -1, str("secret").get());
             pbStoreSetStoreCstr(s, "invalidCharacters", -1, pb::adopt(pbStoreCreate()).get());
             pbStoreSetValueBoolCstr(s, "constraintAreas", -1, PB_TRUE);
         },
         [](miscPasswordPolicyOptions *o) {
             EXPECT_FALSE(miscPasswordPolicyOptionsHasMinLength(o));
             EXPECT_TRUE(miscPasswordPolicyOptionsPatternsDefault(o));
             EXPECT_TRUE(miscPasswordPolicyOptionsInvalidCharactersDefault(o));
             EXPECT_TRUE(miscPasswordPolicyOptionsConstraintAreasDefault(o));
             EXPECT_EQ(miscPasswordVerficationOptionsBlacklistLength(o), 0);
         }},
        {"invalid characters reset to the default",
         [](pbStore **s) { pbStoreSetValueCstr(s, "invalidCharacters", -1, str("abc").get()); },
         [](miscPasswordPolicyOptions *o) {
             EXPECT_EQ(pbtest::textOf(miscPasswordPolicyOptionsInvalidCharacters(o)), "abc");
             // The verdict is checked besides the text, since the check must use the restored
             // characters: "a" is refused here and accepted after the reset.
             EXPECT_NE(miscPasswordVerify(o, str("a").get()), 0);
             Policy reset = pb::retain(o);
             miscPasswordPolicyOptionsSetInvalidCharactersDefault(reset.ptr());
             EXPECT_EQ(pbtest::textOf(miscPasswordPolicyOptionsInvalidCharacters(reset.get())), defaultInvalid());
             EXPECT_EQ(miscPasswordVerify(reset.get(), str("a").get()), 0);
         }},
        {"members without match skipped",
         [&](pbStore **s) {
             // Four entries go in: a plain member, one without a match, a bare text, and one with
             // an empty match. The first and the last survive, so the length is 2.
             auto array = pb::adopt(pbStoreCreateArray());
             pbStoreAppendStore(array.ptr(), member("first", -1).get());
             pbStoreAppendStore(array.ptr(), member(nullptr, 1).get());
             pbStoreAppendValue(array.ptr(), str("not a store").get());
             // An empty match is still a match. Only a missing one makes the member unusable, so
             // this entry ends up at index 1.
             pbStoreAppendStore(array.ptr(), member("", 1).get());
             pbStoreSetStoreCstr(s, "blacklist", -1, array.get());
         },
         [](miscPasswordPolicyOptions *o) {
             ASSERT_EQ(miscPasswordVerficationOptionsBlacklistLength(o), 2);
             Item last = pb::adopt(miscPasswordVerficationOptionsBlacklistAt(o, 1));
             EXPECT_EQ(pbtest::textOf(miscPasswordBlacklistItemMatch(last.get())), "");
             EXPECT_TRUE(miscPasswordBlacklistItemSubstring(last.get()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The restored policy is a temporary that lives until the end of this statement, which
        // keeps the pointer valid during the check.
        c.check(restored(textOf(c.fill)).get());
    }
}

// The DeathTest ending makes googletest run this suite before the others, because death tests fork
// and are best run before threads exist.
TEST(MiscPasswordPolicyOptionsDeathTest, Preconditions)
{
    Policy opt = pb::adopt(miscPasswordPolicyOptionsCreate());
    Item entry = item("x");
    // The stems carry no file extension. They tell apart aborts whose expression text is the same,
    // such as store in both files.
    const std::string file = "source/misc/password/misc_password_policy_options";
    const std::string itemFile = "source/misc/password/misc_password_blacklist_item";
    struct Case {
        std::string file;
        const char *expression;
        std::function<void()> call;
    };
    // The setters do not accept -1 although the getters return it for an unset number. Going back
    // to unset takes the Del function.
    const Case cases[] = {
        {file, "minLength >= 0", [&] { miscPasswordPolicyOptionsSetMinLength(opt.ptr(), -1); }},
        {file, "maxLength >= 0", [&] { miscPasswordPolicyOptionsSetMaxLength(opt.ptr(), -1); }},
        {file, "minDigits >= 0", [&] { miscPasswordPolicyOptionsSetMinDigits(opt.ptr(), -1); }},
        {file, "minCharacters >= 0", [&] { miscPasswordPolicyOptionsSetMinCharacters(opt.ptr(), -1); }},
        {file, "minLowerCase >= 0", [&] { miscPasswordPolicyOptionsSetMinLowerCase(opt.ptr(), -1); }},
        {file, "minUpperCase >= 0", [&] { miscPasswordPolicyOptionsSetMinUpperCase(opt.ptr(), -1); }},
        {file, "minSpecial >= 0", [&] { miscPasswordPolicyOptionsSetMinSpecial(opt.ptr(), -2); }},
        {file, "constraintAreas >= 0", [&] { miscPasswordPolicyOptionsSetConstraintAreas(opt.ptr(), -1); }},
        {file, "invalid", [&] { miscPasswordPolicyOptionsSetInvalidCharacters(opt.ptr(), nullptr); }},
        {file, "item", [&] { miscPasswordVerficationOptionsBlacklistAppend(opt.ptr(), nullptr); }},
        {file, "idx >= 0", [&] { miscPasswordVerficationOptionsBlacklistAt(opt.get(), -1); }},
        {file, "opt", [&] { miscPasswordPolicyOptionsSetPatterns(nullptr, PB_TRUE); }},
        {file, "*opt",
         [&] {
             // The setters check two levels: the address of the reference, tested above with a
             // null argument, and the reference stored there, tested here.
             miscPasswordPolicyOptions *none = nullptr;
             miscPasswordPolicyOptionsSetPatterns(&none, PB_TRUE);
         }},
        {file, "opt", [&] { miscPasswordPolicyOptionsMinLength(nullptr); }},
        {file, "source", [&] { miscPasswordPolicyOptionsCreateFrom(nullptr); }},
        {file, "store", [&] { miscPasswordPolicyOptionsRestore(nullptr); }},
        {itemFile, "match", [&] { miscPasswordBlacklistItemCreate(nullptr); }},
        {itemFile, "match", [&] { miscPasswordBlacklistItemSetMatch(entry.ptr(), nullptr); }},
        {itemFile, "item", [&] { miscPasswordBlacklistItemSetSubstring(nullptr, PB_TRUE); }},
        {itemFile, "*item",
         [&] {
             miscPasswordBlacklistItem *none = nullptr;
             miscPasswordBlacklistItemSetIgnoreCase(&none, PB_TRUE);
         }},
        {itemFile, "source", [&] { miscPasswordBlacklistItemCreateFrom(nullptr); }},
        {itemFile, "store", [&] { miscPasswordBlacklistItemTryRestore(nullptr); }},
    };
    // Each call runs in a child process, so an abort ends only that child, and opt and entry stay
    // usable for the next case.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace misc_password_policy_options_test

/*
 * Drives the store's C interface through its public calls and a few private ones, covering plain
 * stores, whose members sort by address, and arrays, whose addresses follow from positions. Tests
 * build stores in owning handles: ptr() hands a setter the slot whose instance it may replace,
 * while get() passes the current instance for reading. Getters that return an object give a
 * reference the caller must release, hence the adopt calls around them. Expectations mostly
 * compare texts, addresses and hint words, and compare pointers where an instance must be shared.
 * The closing death test checks that broken preconditions abort with the expected expression.
 */
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value_hints_private.h"
#include "pb/base/pb_store_value_private.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "store_test_support.h"

namespace pb_store_test {

namespace {

using pbtest::addressAt;
using pbtest::addresses;
using pbtest::emptyArray;
using pbtest::emptyStore;
using pbtest::Store;
using pbtest::str;
using pbtest::valueText;

class StoreTest : public pbtest::LiveObjectsTest {
protected:
    // Lists the sorts of the objects these tests create, down to the dictionaries and vectors that
    // hold members and the strings that hold addresses and texts.
    StoreTest() : LiveObjectsTest({pbStoreSort(), pb___StoreValueSort(), pbDictSort(), pbVectorSort(), pbStringSort()}) {}
};

// Fetches the internal value object instead of its text, so that a test can check its hint word or
// its identity. The returned handle owns a reference; the temporary address string lives until the
// call has finished.
pb::Ref<pb___StoreVal> valueObj(pbStore *store, const char *address)
{
    return pb::adopt(pb___StoreValue(store, str(address).get()));
}

// Gives element i the integer i, so a value's text tells the position it started from:
// arrayOfInts(3) holds 0, 1, 2. With n = 0 the loop is skipped and the result is the shared empty
// array.
Store arrayOfInts(PB_INT n)
{
    Store s = emptyArray();
    for (PB_INT i = 0; i < n; i++) pbStoreAppendValueInt(s.ptr(), i);
    return s;
}

TEST_F(StoreTest, SharedEmptyInstancesAndCopyOnWrite)
{
    Store a = emptyStore(), b = emptyStore();
    EXPECT_EQ(a.get(), b.get());
    // Both handles point at one shared instance here, so the setter must put a new store into a's
    // slot; changing the instance in place would also give b a member.
    pbStoreSetValueIntCstr(a.ptr(), "x", -1, 1);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(pbStoreLength(b.get()), 0);
    EXPECT_EQ(pbStoreLength(a.get()), 1);

    Store arr = emptyArray();
    EXPECT_EQ(arr.get(), emptyArray().get());
    // The two flags are 1 and 2, so a managed array reads as 3, the number later tests use
    // directly.
    EXPECT_EQ(pbStoreHints(arr.get()), PB_STORE_HINT_ARRAY | PB_STORE_HINT_ARRAY_MANAGED);

    // A copy keeps reading the old tree while the original changes.
    Store copy = a;
    pbStoreSetValueCstr(a.ptr(), "x", -1, str("changed").get());
    EXPECT_EQ(valueText(copy.get(), "x"), "1");
    EXPECT_EQ(valueText(a.get(), "x"), "changed");
}

TEST_F(StoreTest, TypedValuesKeepCanonicalTextsAndSharedInstances)
{
    Store s = emptyStore();
    pbStoreSetValueIntCstr(s.ptr(), "zero", -1, 0);
    pbStoreSetValueIntCstr(s.ptr(), "minus", -1, -1);
    // The smallest integer has no positive counterpart in its type, so its text cannot be produced
    // by negating the value first.
    pbStoreSetValueIntCstr(s.ptr(), "big", -1, PB_INT_MIN);
    pbStoreSetValueRealCstr(s.ptr(), "real", -1, 2.5);
    pbStoreSetValueRealCstr(s.ptr(), "nan", -1, NAN);
    pbStoreSetValueRealCstr(s.ptr(), "inf", -1, -INFINITY);
    pbStoreSetValueBoolCstr(s.ptr(), "yes", -1, PB_TRUE);
    pbStoreSetValueNullCstr(s.ptr(), "nothing", -1);
    // These two texts look like a boolean and a number but are set as strings. Their expected hint
    // word is 0, because the hint follows the setter used and not the look of the text.
    pbStoreSetValueCstr(s.ptr(), "plain", -1, str("TRUE").get());
    pbStoreSetValueCstr(s.ptr(), "num", -1, str("42").get());
    pbStoreSetStoreCstr(s.ptr(), "sub", -1, emptyStore().get());

    // The sub-store has no row, since it holds no value object to inspect. The null value does
    // have one: its text is empty, and its hint sets it apart from an ordinary empty string.
    struct Row { const char *address; const char *text; PB_INT hints; } rows[] = {
        {"zero", "0", PB___STORE_VALUE_HINT_INT},      {"minus", "-1", PB___STORE_VALUE_HINT_INT},
        {"big", "-9223372036854775808", PB___STORE_VALUE_HINT_INT},
        {"real", "2.500000", PB___STORE_VALUE_HINT_REAL}, {"nan", "NAN", PB___STORE_VALUE_HINT_REAL},
        {"inf", "INF", PB___STORE_VALUE_HINT_REAL},  {"yes", "true", PB___STORE_VALUE_HINT_BOOL},
        {"nothing", "", PB___STORE_VALUE_HINT_NULL},  {"plain", "TRUE", 0},
        {"num", "42", 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(valueText(s.get(), r.address), r.text) << r.address;
        auto v = valueObj(s.get(), r.address);
        ASSERT_TRUE(v.get()) << r.address;
        EXPECT_EQ(pb___StoreValueHints(v.get()), r.hints) << r.address;
    }
    EXPECT_EQ(valueText(s.get(), "sub"), "<none>");
    EXPECT_TRUE(pbStoreValueNullCstr(s.get(), "nothing", -1));
    EXPECT_FALSE(pbStoreValueNullCstr(s.get(), "plain", -1));
    EXPECT_FALSE(pbStoreValueNullCstr(s.get(), "sub", -1));

    // The shared values: the same object whatever store holds them.
    Store t = emptyStore();
    pbStoreSetValueIntCstr(t.ptr(), "a", -1, 0);
    // Both references are held during the comparison, so equal pointers mean one shared object and
    // not memory that was reused.
    auto v1 = valueObj(s.get(), "zero"), v2 = valueObj(t.get(), "a");
    EXPECT_EQ(v1.get(), v2.get());
}

TEST_F(StoreTest, TypedReadingsIgnoreHints)
{
    // The first five members are stored as text without hints, so each typed getter has to parse.
    // The comma in "1,5" is read as a decimal separator, giving 1.5, and "TRUE" is accepted in
    // capitals.
    Store s = emptyStore();
    pbStoreSetValueCstr(s.ptr(), "t", -1, str("TRUE").get());
    pbStoreSetValueCstr(s.ptr(), "n", -1, str("42").get());
    pbStoreSetValueCstr(s.ptr(), "hex", -1, str("0x10").get());
    pbStoreSetValueCstr(s.ptr(), "r", -1, str("1,5").get());
    pbStoreSetValueCstr(s.ptr(), "word", -1, str("abc").get());
    pbStoreSetValueBoolCstr(s.ptr(), "b", -1, PB_TRUE);
    pbStoreSetStoreCstr(s.ptr(), "sub", -1, emptyStore().get());

    PB_BOOL b = PB_TRUE;
    PB_INT i = 0;
    PB_REAL r = 1.0;
    EXPECT_TRUE(pbStoreValueBoolCstr(s.get(), &b, "t", -1));
    EXPECT_TRUE(b);
    EXPECT_TRUE(pbStoreValueBoolCstr(s.get(), &b, "n", -1));  // a non-zero number is true
    EXPECT_TRUE(b);
    EXPECT_TRUE(pbStoreValueIntCstr(s.get(), &i, "n", -1));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(pbStoreValueIntCstr(s.get(), &i, "hex", -1));  // the automatic base
    EXPECT_EQ(i, 16);
    EXPECT_FALSE(pbStoreValueIntCstr(s.get(), &i, "b", -1));  // a boolean value is no integer
    // The failed reading has overwritten the 16 from the line before: by address, -1 is the
    // integer written on failure.
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(pbStoreValueRealCstr(s.get(), &r, "r", -1));
    EXPECT_EQ(r, 1.5);

    // Missing members, sub-stores and other texts set the output first.
    b = PB_TRUE, i = 7, r = 7.0;
    EXPECT_FALSE(pbStoreValueBoolCstr(s.get(), &b, "missing", -1));
    EXPECT_FALSE(b);
    EXPECT_FALSE(pbStoreValueIntCstr(s.get(), &i, "missing", -1));
    EXPECT_EQ(i, -1);
    EXPECT_FALSE(pbStoreValueRealCstr(s.get(), &r, "sub", -1));
    EXPECT_EQ(r, 0.0);
    i = 7;
    EXPECT_FALSE(pbStoreValueIntCstr(s.get(), &i, "word", -1));
    EXPECT_EQ(i, -1);

    // By position: a sub-store leaves the output as it was.
    const PB_INT subAt = pbDictIndexOfStringKey(s->members, str("sub").get());
    // The members sort as b, hex, n, r, sub, t, word, so subAt is 4. The marker 7 tells the two
    // behaviours apart: the getter by address would turn it into -1, the one by position must not
    // touch it.
    i = 7;
    EXPECT_FALSE(pbStoreValueIntAt(s.get(), &i, subAt));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(pbStoreHasStoreAt(s.get(), subAt));
    EXPECT_FALSE(pbStoreHasValueAt(s.get(), subAt));
    EXPECT_FALSE(pbStoreValueAt(s.get(), subAt));
}

TEST_F(StoreTest, KindsOfMembers)
{
    Store s = emptyStore();
    pbStoreSetValueCstr(s.ptr(), "v", -1, str("x").get());
    pbStoreSetStoreCstr(s.ptr(), "s", -1, emptyArray().get());
    // The address check answers true for either kind of member, while the value and store checks
    // exclude each other.
    EXPECT_TRUE(pbStoreHasAddressCstr(s.get(), "v", -1));
    EXPECT_TRUE(pbStoreHasAddressCstr(s.get(), "s", -1));
    EXPECT_FALSE(pbStoreHasAddressCstr(s.get(), "w", -1));
    EXPECT_TRUE(pbStoreHasValueCstr(s.get(), "v", -1));
    EXPECT_FALSE(pbStoreHasValueCstr(s.get(), "s", -1));
    EXPECT_TRUE(pbStoreHasStoreCstr(s.get(), "s", -1));
    EXPECT_FALSE(pbStoreHasStoreCstr(s.get(), "v", -1));
    // Asking for a store where a value sits yields null instead of aborting, so callers have to
    // test the result.
    EXPECT_FALSE(pb::adopt(pbStoreStoreCstr(s.get(), "v", -1)));
    EXPECT_EQ(pb::adopt(pbStoreStoreCstr(s.get(), "s", -1)).get(), emptyArray().get());

    // Replacing a member of the other kind; a dot is an ordinary address character.
    pbStoreSetStoreCstr(s.ptr(), "v", -1, emptyStore().get());
    EXPECT_TRUE(pbStoreHasStoreCstr(s.get(), "v", -1));
    pbStoreSetValueCstr(s.ptr(), "two.words", -1, str("y").get());
    EXPECT_EQ(addresses(s.get()), "s two.words v");
    pbStoreDelCstr(s.ptr(), "s", -1);
    // On a plain store, deleting an absent address changes nothing; on a managed array the same
    // call still converts it, as a later test shows.
    pbStoreDelCstr(s.ptr(), "missing", -1);
    EXPECT_EQ(addresses(s.get()), "two.words v");
    pbStoreClear(s.ptr());
    EXPECT_EQ(pbStoreLength(s.get()), 0);
}

/* Every form of every operation by address reaches the same member: the address "k7" given as
   a string, UTF-8, wide text and the three formats of "k%i" with 7. */
TEST_F(StoreTest, SixAddressFormsOfEveryOperation)
{
    // Neither wide array ends in a zero, so calls must pass the exact lengths 2 and 3. For C
    // strings, -1 stands for a terminated text.
    const PB_CHAR wide[] = {'k', '7'};
    const PB_CHAR wideFormat[] = {'k', '%', 'i'};
    auto address = str("k7");
    auto format = str("k%i");
    using Setter = void (*)(pbStore **, pbString *, const PB_CHAR *, pbString *);
    // One common signature lets the loop drive every form, and each lambda uses only the argument
    // its form needs. The cast on 7 matters because variadic arguments are not converted to a
    // parameter type: a bare 7 would be passed as an int, narrower than PB_INT.
    const Setter setters[] = {
        [](pbStore **s, pbString *a, const PB_CHAR *, pbString *) { pbStoreSetValueInt(s, a, 5); },
        [](pbStore **s, pbString *, const PB_CHAR *, pbString *) { pbStoreSetValueIntCstr(s, "k7", -1, 5); },
        [](pbStore **s, pbString *, const PB_CHAR *w, pbString *) { pbStoreSetValueIntWcstr(s, w, 2, 5); },
        [](pbStore **s, pbString *, const PB_CHAR *, pbString *f) { pbStoreSetValueIntFormat(s, f, 5, (PB_INT)7); },
        [](pbStore **s, pbString *, const PB_CHAR *, pbString *) { pbStoreSetValueIntFormatCstr(s, "k%i", -1, 5, (PB_INT)7); },
    };
    for (const Setter &set : setters) {
        // A fresh store for each form keeps a member set by an earlier one from hiding a failure.
        Store s = emptyStore();
        set(s.ptr(), address.get(), wide, format.get());
        EXPECT_EQ(addresses(s.get()), "k7");
        EXPECT_EQ(valueText(s.get(), "k7"), "5");
    }
    // The wide format is tried separately because the setter signature has no parameter for it.
    // The resulting store, with k7 = 5, also serves the getters below.
    Store s = emptyStore();
    pbStoreSetValueIntFormatWcstr(s.ptr(), wideFormat, 3, 5, (PB_INT)7);
    EXPECT_EQ(valueText(s.get(), "k7"), "5");

    // Getters of every kind in every form.
    PB_INT i = 0;
    EXPECT_TRUE(pbStoreValueInt(s.get(), &i, address.get()));
    EXPECT_TRUE(pbStoreValueIntWcstr(s.get(), &i, wide, 2));
    EXPECT_TRUE(pbStoreValueIntFormat(s.get(), &i, format.get(), (PB_INT)7));
    EXPECT_TRUE(pbStoreValueIntFormatCstr(s.get(), &i, "k%i", -1, (PB_INT)7));
    EXPECT_TRUE(pbStoreValueIntFormatWcstr(s.get(), &i, wideFormat, 3, (PB_INT)7));
    // With 8 the same format builds k8, which is absent, so the lookup depends on the formatted
    // argument and not just on the format text.
    EXPECT_FALSE(pbStoreValueIntFormatCstr(s.get(), &i, "k%i", -1, (PB_INT)8));
    EXPECT_TRUE(pbStoreHasAddressFormatCstr(s.get(), "k%i", 3, (PB_INT)7));
    EXPECT_TRUE(pbStoreHasValueWcstr(s.get(), wide, 2));
    EXPECT_FALSE(pbStoreHasStoreFormat(s.get(), format.get(), (PB_INT)7));
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreValueFormatWcstr(s.get(), wideFormat, 3, (PB_INT)7)).get()), "5");

    pbStoreSetStoreFormatCstr(s.ptr(), "s%i", -1, emptyArray().get(), (PB_INT)1);
    EXPECT_TRUE(pbStoreHasStoreCstr(s.get(), "s1", -1));
    EXPECT_EQ(pb::adopt(pbStoreStoreFormatCstr(s.get(), "s%i", -1, (PB_INT)1)).get(), emptyArray().get());
    // In this formatter %lc consumes a C string, so "x" yields the address tx; it does not take a
    // wide character as printf would. The value comes before the format arguments.
    pbStoreSetValueFormatCstr(s.ptr(), "t%lc", -1, str("text").get(), "x");
    EXPECT_EQ(valueText(s.get(), "tx"), "text");
    pbStoreSetValueNullFormatWcstr(s.ptr(), wideFormat, 3, (PB_INT)9);
    EXPECT_TRUE(pbStoreValueNullFormat(s.get(), format.get(), (PB_INT)9));
    // The two deletions remove k9 and k7 through different forms, leaving just the members whose
    // addresses came from the other formats.
    pbStoreDelFormatCstr(s.ptr(), "k%i", -1, (PB_INT)9);
    pbStoreDelFormat(s.ptr(), format.get(), (PB_INT)7);
    EXPECT_EQ(addresses(s.get()), "s1 tx");
}

TEST_F(StoreTest, ManagedArrayAddressesUseTheExactWidth)
{
    // Eleven elements make 10 the highest index, so every address has two digits. An address must
    // match that width exactly: "3" and "003" fail although both denote 3, "11" has the right
    // width but lies past the end, and "-1" is not made of digits.
    Store a = arrayOfInts(11);
    EXPECT_EQ(addressAt(a.get(), 3), "03");
    EXPECT_TRUE(pbStoreHasAddressCstr(a.get(), "03", -1));
    EXPECT_FALSE(pbStoreHasAddressCstr(a.get(), "3", -1));
    EXPECT_FALSE(pbStoreHasAddressCstr(a.get(), "003", -1));
    EXPECT_FALSE(pbStoreHasAddressCstr(a.get(), "11", -1));
    EXPECT_FALSE(pbStoreHasAddressCstr(a.get(), "-1", -1));
    pbStoreAppendValueInt(a.ptr(), 11);
    EXPECT_EQ(addressAt(a.get(), 3), "03");
    EXPECT_EQ(valueText(a.get(), "01"), "1");
    EXPECT_EQ(valueText(a.get(), "1"), "<none>");
    // The higher index goes first: removing 10 first would shift the last element down and leave
    // position 11 out of range. Ten elements remain, the highest index is 9, and the width drops
    // to one digit, so "03" becomes "3".
    pbStoreDelAt(a.ptr(), 11);
    pbStoreDelAt(a.ptr(), 10);
    EXPECT_EQ(addressAt(a.get(), 3), "3");
    // Deleting by position keeps the array managed, unlike deleting by address.
    EXPECT_EQ(pbStoreHints(a.get()), 3);

    Store one = arrayOfInts(1);
    EXPECT_EQ(addressAt(one.get(), 0), "0");
    // The width follows the highest index, here 100, so 7 is padded to three digits.
    Store big = arrayOfInts(101);
    EXPECT_EQ(addressAt(big.get(), 7), "007");
    EXPECT_EQ(valueText(big.get(), "100"), "100");
}

TEST_F(StoreTest, ConversionsBetweenPlainStoresAndArrays)
{
    // Appending to a plain store: its values in address order, then the new one.
    Store s = emptyStore();
    // Setting b before a shows that conversion goes by address order and not by insertion: a's "1"
    // lands at 0 and b's "2" at 1.
    pbStoreSetValueCstr(s.ptr(), "b", -1, str("2").get());
    pbStoreSetValueCstr(s.ptr(), "a", -1, str("1").get());
    pbStoreAppendValue(s.ptr(), str("3").get());
    EXPECT_EQ(pbStoreHints(s.get()), 3);
    EXPECT_EQ(valueText(s.get(), "0"), "1");
    EXPECT_EQ(valueText(s.get(), "1"), "2");
    EXPECT_EQ(valueText(s.get(), "2"), "3");

    // Deleting by address makes an unmanaged array with the old addresses.
    Store a = arrayOfInts(3);
    pbStoreDelCstr(a.ptr(), "1", -1);
    EXPECT_EQ(pbStoreHints(a.get()), PB_STORE_HINT_ARRAY);
    EXPECT_EQ(addresses(a.get()), "0 2");
    // An unmanaged array takes any valid address, as a plain store does, and keeps its array hint.
    pbStoreSetValueCstr(a.ptr(), "x", -1, str("x").get());
    EXPECT_EQ(addresses(a.get()), "0 2 x");
    pbStoreDelCstr(a.ptr(), "x", -1);
    // Appending makes the array managed again and closes the gap: the elements at 0 and 2 move to
    // 0 and 1, and the 9 gets address 2.
    pbStoreAppendValueInt(a.ptr(), 9);
    EXPECT_EQ(pbStoreHints(a.get()), 3);
    EXPECT_EQ(addresses(a.get()), "0 1 2");
    EXPECT_EQ(valueText(a.get(), "2"), "9");

    // A missing address converts all the same.
    Store b = arrayOfInts(2);
    pbStoreDelCstr(b.ptr(), "7", -1);
    EXPECT_EQ(pbStoreHints(b.get()), PB_STORE_HINT_ARRAY);
    EXPECT_EQ(addresses(b.get()), "0 1");

    // Hints: 2 alone is nothing; 3 on a plain store keeps member order; back to unmanaged pads.
    Store h = emptyStore();
    pbStoreSetHints(h.ptr(), 2);
    EXPECT_EQ(pbStoreHints(h.get()), 0);
    pbStoreSetValueCstr(h.ptr(), "y", -1, str("Y").get());
    pbStoreSetValueCstr(h.ptr(), "x", -1, str("X").get());
    // The extra bit 64 is dropped by normalization. Since y was set before x, finding X at 0 shows
    // that sorted order decides the positions.
    pbStoreSetHints(h.ptr(), 3 | 64);
    EXPECT_EQ(pbStoreHints(h.get()), 3);
    EXPECT_EQ(valueText(h.get(), "0"), "X");
    EXPECT_EQ(valueText(h.get(), "1"), "Y");
    Store many = arrayOfInts(12);
    pbStoreSetHints(many.ptr(), PB_STORE_HINT_ARRAY);
    EXPECT_EQ(addressAt(many.get(), 0), "00");
    EXPECT_EQ(addressAt(many.get(), 11), "11");
    // Going to unmanaged and back loses nothing, because the padded addresses "00" to "11" sort in
    // the order of the elements.
    pbStoreSetHints(many.ptr(), 3);
    EXPECT_TRUE(pbStoreEquals(many.get(), arrayOfInts(12).get()));
    // Clearing the hints leaves the addresses as they are, so element 5 is still found under its
    // padded form.
    pbStoreSetHints(many.ptr(), 0);
    EXPECT_EQ(pbStoreHints(many.get()), 0);
    EXPECT_EQ(valueText(many.get(), "05"), "5");
}

TEST_F(StoreTest, OperationsByPosition)
{
    // On an array, setting at -1 prepends and setting at the length appends. The elements 0, 1, 2
    // become front, 0, 1, 2 with length 4, so index 4 adds the null; the calls at 1 to 3 then
    // replace existing elements.
    Store a = arrayOfInts(3);
    pbStoreSetValueAt(a.ptr(), -1, str("front").get());
    pbStoreSetValueNullAt(a.ptr(), 4);
    pbStoreSetValueBoolAt(a.ptr(), 1, PB_FALSE);
    pbStoreSetValueRealAt(a.ptr(), 2, 0.25);
    pbStoreSetStoreAt(a.ptr(), 3, emptyStore().get());
    EXPECT_EQ(pbStoreLength(a.get()), 5);
    EXPECT_EQ(valueText(a.get(), "0"), "front");
    EXPECT_EQ(valueText(a.get(), "1"), "false");
    EXPECT_EQ(valueText(a.get(), "2"), "0.250000");
    EXPECT_TRUE(pbStoreHasStoreAt(a.get(), 3));
    EXPECT_TRUE(pbStoreValueNullAt(a.get(), 4));
    PB_REAL r = 0;
    EXPECT_TRUE(pbStoreValueRealAt(a.get(), &r, 2));
    EXPECT_EQ(r, 0.25);
    PB_BOOL b = PB_TRUE;
    EXPECT_TRUE(pbStoreValueBoolAt(a.get(), &b, 1));
    EXPECT_FALSE(b);

    Store s = emptyStore();
    pbStoreSetValueCstr(s.ptr(), "b", -1, str("B").get());
    pbStoreSetValueCstr(s.ptr(), "a", -1, str("A").get());
    // On a plain store a position counts members in address order, so 1 means b. The value is
    // replaced and the address stays.
    pbStoreSetValueIntAt(s.ptr(), 1, 5);
    EXPECT_EQ(addresses(s.get()), "a b");
    EXPECT_EQ(valueText(s.get(), "b"), "5");
    pbStoreDelAt(s.ptr(), 0);
    EXPECT_EQ(addresses(s.get()), "b");

    // The first insertion turns this plain store into an array. After the five calls up to the
    // store insertion it holds a sub-store, null, true, 2, 1.0; later calls grow it at both ends.
    Store c = emptyStore();
    pbStorePrependValueInt(c.ptr(), 2);
    pbStorePrependValueNull(c.ptr());
    pbStoreInsertValueBool(c.ptr(), 1, PB_TRUE);
    // The array has three elements at this point, so index 3 equals the length and inserts at the
    // end.
    pbStoreInsertValueReal(c.ptr(), 3, 1.0);
    pbStoreInsertStore(c.ptr(), 0, emptyStore().get());
    pbStorePrependValue(c.ptr(), str("p").get());
    pbStorePrependValueBool(c.ptr(), PB_FALSE);
    pbStorePrependValueReal(c.ptr(), 2.0);
    pbStorePrependStore(c.ptr(), emptyArray().get());
    pbStoreAppendValueNull(c.ptr());
    pbStoreAppendValueBool(c.ptr(), PB_TRUE);
    pbStoreAppendValueReal(c.ptr(), 3.0);
    pbStoreAppendStore(c.ptr(), emptyStore().get());
    pbStoreInsertValue(c.ptr(), 0, str("i").get());
    pbStoreInsertValueNull(c.ptr(), 0);
    pbStoreInsertValueInt(c.ptr(), 0, -1);
    // A null value yields an empty text while a sub-store yields no value at all, so the braces
    // keep the two apart in the joined result.
    std::string texts;
    for (PB_INT i = 0; i < pbStoreLength(c.get()); i++) {
        auto v = pb::adopt(pbStoreValueAt(c.get(), i));
        texts += (v ? pbtest::utf8(v.get()) : std::string("{}")) + ",";
    }
    EXPECT_EQ(texts, "-1,,i,{},2.000000,false,p,{},,true,2,1.000000,,true,3.000000,{},");
}

TEST_F(StoreTest, CompareUsesHintsValueHintsAndContent)
{
    Store a = emptyStore(), b = emptyStore();
    // Both members read as "5" and differ only in the hint of the value, which is enough to make
    // the stores unequal.
    pbStoreSetValueIntCstr(a.ptr(), "x", -1, 5);
    pbStoreSetValueCstr(b.ptr(), "x", -1, str("5").get());
    EXPECT_FALSE(pbStoreEquals(a.get(), b.get()));
    EXPECT_GT(pbStoreCompare(a.get(), b.get()), 0);  // the integer hint is the larger word
    pbStoreSetValueIntCstr(b.ptr(), "x", -1, 5);
    EXPECT_TRUE(pbStoreEquals(a.get(), b.get()));

    // Both stores are empty, so hints alone decide: 0 sorts before 1.
    Store plain = emptyStore(), unmanaged = pb::adopt(pbStoreCreateWithHints(PB_STORE_HINT_ARRAY));
    EXPECT_FALSE(pbStoreEquals(plain.get(), unmanaged.get()));
    EXPECT_LT(pbStoreCompare(plain.get(), unmanaged.get()), 0);
    EXPECT_TRUE(pbStoreEquals(pb::adopt(pbStoreCreateWithHints(3)).get(), emptyArray().get()));
    // In -1 all bits are set, and normalization keeps just the two known flags.
    EXPECT_EQ(pbStoreHints(pb::adopt(pbStoreCreateWithHints(-1)).get()), 3);
}

TEST_F(StoreTest, HintsAsText)
{
    // The managed flag without the array flag collapses to 0. Numeric text is accepted too: "7" is
    // 1 + 2 + 4, and the unknown 4 is dropped, leaving 3.
    struct Row { const char *text; PB_INT hints; } rows[] = {
        {"PB_STORE_HINT_ARRAY", 1}, {"PB_STORE_HINT_ARRAY|PB_STORE_HINT_ARRAY_MANAGED", 3},
        {"PB_STORE_HINT_ARRAY_MANAGED", 0}, {"", 0}, {"7", 3},
    };
    for (const Row &r : rows) EXPECT_EQ(pbStoreHintsFromString(str(r.text).get()), r.hints) << r.text;
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreHintsToString(7)).get()), "PB_STORE_HINT_ARRAY|PB_STORE_HINT_ARRAY_MANAGED");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreHintsToString(2)).get()), "");
    // Value hints keep their low four bits: 0x1F is 16 + 15 and becomes 15. In the next check 0x14
    // is 16 + 4, and the remaining 4 is the integer hint.
    EXPECT_EQ(pb___StoreValueHintsNormalize(0x1F), 15);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pb___StoreValueHintsToString(0x14)).get()), "PB___STORE_VALUE_HINT_INT");
    EXPECT_EQ(pb___StoreValueHintsFromString(str("PB___STORE_VALUE_HINT_NULL|PB___STORE_VALUE_HINT_REAL").get()), 9);
}

TEST_F(StoreTest, AddressRule)
{
    // Accepted are ASCII letters, digits, underscore, hyphen and dot, with at least one character;
    // letters beyond ASCII are refused like blanks and slashes.
    struct Row { const char *address; bool ok; } rows[] = {
        {"a", true}, {"A-z_0.9", true}, {"two.words", true}, {"", false}, {"a b", false},
        {"a/b", false}, {"ä", false}, {"a\tb", false}, {"#", false},
    };
    for (const Row &r : rows) EXPECT_EQ(pbStoreAddressOk(str(r.address).get()), r.ok) << r.address;
}

/* Member order is code-point order, as Python's sorted() gives it, over all 65 address characters. */
TEST_F(StoreTest, MemberOrderEqualsPythonSorted)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.";
    ASSERT_EQ(alphabet.size(), 65u);
    // The fixed seed makes each run test the same addresses, so a failure can be repeated.
    std::mt19937_64 rng(1613);
    // mkstemp writes the final name over the six X characters, so the path has to be a writable
    // array and not a string literal.
    char path[] = "/tmp/pbstore-order-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    Store s = emptyStore();
    for (int i = 0; i < 3000; i++) {
        std::string address;
        // Lengths run from 1 to 6. Short addresses are bound to repeat among 3000 draws; the store
        // then overwrites the member, and the set in the Python command drops the duplicate in the
        // same way.
        const size_t length = 1 + rng() % 6;
        for (size_t k = 0; k < length; k++) address += alphabet[rng() % alphabet.size()];
        pbStoreSetValueIntCstr(s.ptr(), address.c_str(), -1, i);
        fprintf(f, "%s\n", address.c_str());
    }
    // Closing flushes the buffered lines and also closes the descriptor from mkstemp. It has to
    // happen before the command starts, or Python could read a truncated list.
    fclose(f);
    // Splitting on whitespace is sound because no address contains any. The final newline from
    // print matches the one appended after the last address below.
    const std::string command =
        std::string("python3 -c 'import sys; print(\"\\n\".join(sorted(set(sys.stdin.read().split()))))' < ") + path;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string expected;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) expected.append(buf, n);
    // The exit status is checked before the output is used, so a missing or failing interpreter
    // shows up as such and not as a wrong order.
    ASSERT_EQ(pclose(p), 0);
    unlink(path);
    std::string actual;
    for (PB_INT i = 0; i < pbStoreLength(s.get()); i++) actual += addressAt(s.get(), i) + "\n";
    EXPECT_EQ(actual, expected);
}

TEST(StoreDeathTest, MisuseAborts)
{
    // Each case pairs a misuse with the precondition expected to stop it. The index ranges differ
    // by operation: a plain store refuses -1, as a position alone supplies no address for a new
    // member. An array of two accepts -1 to 2 when setting but 0 to 2 when inserting, so 3 fails
    // both.
    struct Case { void (*run)(); const char *file; const char *expression; } cases[] = {
        {[] { pbStoreSetValueCstr(emptyStore().ptr(), "a b", -1, str("x").get()); }, "pb_store", "pbStoreAddressOk( address )"},
        {[] { pbStoreSetValueCstr(emptyStore().ptr(), "", -1, str("x").get()); }, "pb_store", "pbStoreAddressOk( address )"},
        {[] { pbStoreValueCstr(emptyStore().get(), "a/b", -1); }, "pb_store", "pbStoreAddressOk( address )"},
        {[] { pbStoreHasAddress(nullptr, str("a").get()); }, "pb_store", "store"},
        {[] { pbStore *s = nullptr; pbStoreSetValueIntCstr(&s, "a", -1, 1); }, "pb_store", "*store"},
        {[] { pbStoreSetValueCstr(emptyStore().ptr(), "a", -1, nullptr); }, "pb_store", "value"},
        {[] { pbStoreSetStoreCstr(emptyStore().ptr(), "a", -1, nullptr); }, "pb_store", "value"},
        {[] { pbStoreAppendStore(emptyArray().ptr(), nullptr); }, "pb_store", "sub"},
        {[] { pbStoreAppendStore(nullptr, emptyStore().get()); }, "pb_store", "store"},
        {[] { pbStoreAddressAt(emptyStore().get(), 0); }, "pb_store", "idx >= 0 && idx < entries(store)"},
        {[] { pbStoreSetValueIntAt(emptyStore().ptr(), -1, 1); }, "pb_store",
         "idx >= 0 && idx < pbDictLength((*store)->members)"},
        {[] { pbStoreSetValueIntAt(arrayOfInts(2).ptr(), 3, 1); }, "pb_store",
         "idx >= -1 && idx <= pbVectorLength((*store)->items)"},
        {[] { pbStoreInsertValueInt(arrayOfInts(2).ptr(), 3, 1); }, "pb_store", "idx >= 0 && idx <= entries(*store)"},
        {[] { pbStoreSetLocation(emptyStore().ptr(), nullptr); }, "pb_store", "location"},
    };
    // Each statement runs in a child process, so an abort does not end the test run. Matching the
    // source path and the expression ensures that the intended check fired and not some other
    // crash.
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/base/") + c.file, c.expression))
            << c.expression;
}

}  // namespace

}  // namespace pb_store_test

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json_test_support.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/json/pb_json_convert.h"
#include "pb/json/pb_json_value_private.h"
#include "pb/runtime/pb_obj_private.h"

namespace pb_json_value_test {

namespace {

using namespace jsontest;

Value number(const std::string &text) { return pb::adopt(pbJsonValueCreateNumber(str(text).get())); }
std::string numberText(pbJsonValue *v) { return pbtest::utf8(pb::adopt(pbJsonValueNumber(v)).get()); }

TEST(JsonValueTest, NumberReadings)
{
    struct Case {
        const char *text;
        bool isInt;
        PB_INT integer;
        bool isReal;
        double real;
    } cases[] = {
        {"5", true, 5, true, 5.0},
        {"12", true, 12, true, 12.0},
        {"-0", true, 0, true, 0.0},
        {"1.5", false, 0, true, 1.5},
        {"1.50", false, 0, true, 1.5},
        {"-0.0e-0", false, 0, false, 0},
        {"1e5", false, 0, false, 0},
        {"2E3", false, 0, false, 0},
        {"99999999999999999999", false, 0, true, 1e20},
        {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807.0},
        {"-9223372036854775808", true, INT64_MIN, true, -9223372036854775808.0},
        {"9223372036854775808", false, 0, true, 9223372036854775808.0},
        {"0.1", false, 0, true, 0.1},
        {"-0.5", false, 0, true, -0.5},
        {"-1234.50000000000000000001", false, 0, true, -1234.5},  // longer than the inline text
    };
    auto location = pb::adopt(pbLocationCreateWithDescription(str("here").get()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Value shared = number(c.text);
        // A change to a shared number goes to a copy, which must read the same.
        Value edited = shared;
        pbJsonValueSetLocation(edited.ptr(), location.get());
        EXPECT_FALSE(pbJsonValueHasLocation(shared.get()));
        for (pbJsonValue *v : {shared.get(), edited.get()}) {
            EXPECT_EQ(numberText(v), c.text);
            EXPECT_EQ(pbJsonValueIsInt(v), c.isInt);
            EXPECT_EQ(pbJsonValueIsReal(v), c.isReal);
            if (c.isInt) {
                EXPECT_EQ(pbJsonValueInt(v), c.integer);
            }
            if (c.isReal) {
                EXPECT_EQ(pbJsonValueReal(v), c.real);
            }
        }
    }
    // So many digits that the real overflows: a reading, infinite.
    auto huge = number(std::string(400, '9'));
    EXPECT_TRUE(pbJsonValueIsReal(huge.get()));
    EXPECT_TRUE(std::isinf(pbJsonValueReal(huge.get())));
    auto tiny = number("0." + std::string(400, '0') + "1");
    EXPECT_EQ(pbJsonValueReal(tiny.get()), 0.0);
}

/* The readings are those of the formatter's scanners, whatever the digits. */
TEST(JsonValueTest, NumberReadingsMatchTheScanners)
{
    std::mt19937_64 rng(22);
    auto digits = [&](int n, bool leading) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)('0' + (leading && i == 0 ? 1 + rng() % 9 : rng() % 10));
        return s;
    };
    for (int round = 0; round < 20000; round++) {
        std::string text = rng() % 2 ? "-" : "";
        const int intDigits = 1 + (int)(rng() % 25);
        text += intDigits == 1 ? digits(1, false) : digits(intDigits, true);
        if (rng() % 2) text += "." + digits(1 + (int)(rng() % 30), false);
        auto v = number(text);
        auto pbs = str(text);
        PB_INT integer, consumed;
        const bool isInt = pbFormatTryDecodeIntChars(pbStringBacking(pbs.get()), pbStringLength(pbs.get()), 10, &integer,
                                                     &consumed) && consumed == (PB_INT)text.size();
        PB_REAL real;
        const bool isReal = pbFormatTryDecodeRealChars(pbStringBacking(pbs.get()), pbStringLength(pbs.get()), 10, &real,
                                                       &consumed) && consumed == (PB_INT)text.size();
        ASSERT_EQ(pbJsonValueIsInt(v.get()), isInt) << text;
        ASSERT_EQ(pbJsonValueIsReal(v.get()), isReal) << text;
        if (isInt) {
            ASSERT_EQ(pbJsonValueInt(v.get()), integer) << text;
        }
        if (isReal) {
            ASSERT_EQ(pbJsonValueReal(v.get()), real) << text;
            ASSERT_EQ(std::signbit(pbJsonValueReal(v.get())), std::signbit(real)) << text;
        }
    }
}

TEST(JsonValueTest, MachineNumbers)
{
    auto i = pb::adopt(pbJsonValueCreateInt(5));
    EXPECT_EQ(numberText(i.get()), "5");
    EXPECT_FALSE(pbJsonValueIsReal(i.get()));
    EXPECT_EQ(numberText(pb::adopt(pbJsonValueCreateInt(-42)).get()), "-42");
    EXPECT_EQ(numberText(pb::adopt(pbJsonValueCreateInt(INT64_MIN)).get()), "-9223372036854775808");
    auto r = pb::adopt(pbJsonValueCreateReal(5.0));
    EXPECT_EQ(numberText(r.get()), "5.000000");
    EXPECT_FALSE(pbJsonValueIsInt(r.get()));
    EXPECT_EQ(numberText(pb::adopt(pbJsonValueCreateReal(1.5)).get()), "1.500000");
    EXPECT_EQ(numberText(pb::adopt(pbJsonValueCreateReal(-2)).get()), "-2.000000");
    // Set keeps the location and clears the other type's fields.
    auto v = pb::adopt(pbJsonValueCreateString(str("x").get()));
    auto location = pb::adopt(pbLocationCreateWithDescription(str("here").get()));
    pbJsonValueSetLocation(v.ptr(), location.get());
    pbJsonValueSetReal(v.ptr(), 2.5);
    EXPECT_TRUE(pbJsonValueIsNumber(v.get()));
    EXPECT_TRUE(pbJsonValueHasLocation(v.get()));
    EXPECT_EQ(numberText(v.get()), "2.500000");
    pbJsonValueSetInt(v.ptr(), 7);
    EXPECT_FALSE(pbJsonValueIsReal(v.get()));
    pbJsonValueSetNumber(v.ptr(), str("1e5").get());
    EXPECT_FALSE(pbJsonValueIsInt(v.get()));
    EXPECT_FALSE(pbJsonValueIsReal(v.get()));
    pbJsonValueSetString(v.ptr(), str("s").get());
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbJsonValueString(v.get())).get()), "s");
    EXPECT_TRUE(pbJsonValueHasLocation(v.get()));
    // Null, false and true are the shared instances, without location.
    pbJsonValueSetNull(v.ptr());
    EXPECT_FALSE(pbJsonValueHasLocation(v.get()));
    EXPECT_EQ(v.get(), pb::adopt(pbJsonValueCreateNull()).get());
    pbJsonValueSetBool(v.ptr(), PB_TRUE);
    EXPECT_TRUE(pbJsonValueBool(v.get()));
    EXPECT_TRUE(pbJsonValueIsBool(v.get()));
    // A location on a shared instance goes to a copy.
    pbJsonValueSetLocation(v.ptr(), location.get());
    EXPECT_NE(v.get(), pb::adopt(pbJsonValueCreateTrue()).get());
    EXPECT_FALSE(pbJsonValueHasLocation(pb::adopt(pbJsonValueCreateTrue()).get()));
}

TEST(JsonValueTest, Validation)
{
    for (const char *ok : {"0", "-0", "10", "1.5", "1e5", "1E+05", "-0.0e-0"})
        EXPECT_TRUE(pbJsonValidateNumber(str(ok).get())) << ok;
    for (const char *bad : {"", "01", "1.", ".5", "+1", "1e", "0x10", " 1", "1 ", "-", "1e+", "١"})
        EXPECT_FALSE(pbJsonValidateNumber(str(bad).get())) << bad;
    EXPECT_TRUE(pbJsonValidateString(chars(std::u32string(1, 0xD800)).get()));
    // A string cannot hold a character above U+10FFFF: the check of the string type catches it first.
    EXPECT_TRUE(pbJsonValidateMemberName(str("").get()));
}

TEST(JsonValueTest, Objects)
{
    auto obj = pb::adopt(pbJsonValueCreateObject());
    auto one = pb::adopt(pbJsonValueCreateInt(1)), two = pb::adopt(pbJsonValueCreateInt(2));
    pbJsonValueObjectSetMember(obj.ptr(), str("b").get(), one.get());
    pbJsonValueObjectSetMember(obj.ptr(), str("a").get(), one.get());
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbJsonValueObjectMemberNameAt(obj.get(), 0)).get()), "a");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbJsonValueObjectMemberNameAt(obj.get(), 1)).get()), "b");
    pbJsonValueObjectSetMember(obj.ptr(), str("a").get(), two.get());
    EXPECT_EQ(pbJsonValueObjectMembersLength(obj.get()), 2);
    EXPECT_EQ(packed(obj.get()), "{\"a\":2,\"b\":1}");
    // Copy on write: a shared object is copied before a change.
    auto copy = obj;
    pbJsonValueObjectSetMemberValueAt(copy.ptr(), 1, two.get());
    pbJsonValueObjectDelMember(copy.ptr(), str("a").get());
    pbJsonValueObjectDelMember(copy.ptr(), str("missing").get());
    EXPECT_EQ(packed(obj.get()), "{\"a\":2,\"b\":1}");
    EXPECT_EQ(packed(copy.get()), "{\"b\":2}");
    EXPECT_TRUE(pbJsonValueObjectHasMember(obj.get(), str("a").get()));
    EXPECT_FALSE(pbJsonValueObjectMember(obj.get(), str("c").get()));
    EXPECT_EQ(pb::adopt(pbJsonValueObjectMember(obj.get(), str("b").get())).get(), one.get());
    EXPECT_EQ(pb::adopt(pbJsonValueObjectMemberValueAt(obj.get(), 0)).get(), two.get());
    // Names order by code point, a prefix first; the empty name is a name.
    pbJsonValueObjectSetMember(obj.ptr(), str("").get(), one.get());
    pbJsonValueObjectSetMember(obj.ptr(), str("ab").get(), one.get());
    pbJsonValueObjectSetMember(obj.ptr(), str("\xC3\xA9").get(), one.get());
    pbJsonValueObjectSetMember(obj.ptr(), str("Z").get(), one.get());
    EXPECT_EQ(packed(obj.get()), "{\"\":1,\"Z\":1,\"a\":2,\"ab\":1,\"b\":1,\"\xC3\xA9\":1}");
    auto dict = pb::adopt(pbJsonValueObjectMembersDict(obj.get()));
    EXPECT_EQ(pbDictLength(dict.get()), 6);
    auto other = pb::adopt(pbJsonValueCreateObject());
    pbJsonValueObjectSetMember(other.ptr(), str("x").get(), one.get());
    pbJsonValueObjectSetMembersDict(other.ptr(), dict.get());
    EXPECT_EQ(packed(other.get()), packed(obj.get()));
    // Values compare by identity.
    EXPECT_FALSE(pbJsonValueEquals(obj.get(), other.get()));
    EXPECT_TRUE(pbJsonValueEquals(obj.get(), obj.get()));
}

TEST(JsonValueTest, Arrays)
{
    auto arr = pb::adopt(pbJsonValueCreateArray());
    auto one = pb::adopt(pbJsonValueCreateInt(1)), two = pb::adopt(pbJsonValueCreateInt(2));
    auto three = pb::adopt(pbJsonValueCreateInt(3));
    pbJsonValueArrayAppend(arr.ptr(), two.get());
    pbJsonValueArrayPrepend(arr.ptr(), one.get());
    pbJsonValueArrayInsert(arr.ptr(), 2, three.get());
    EXPECT_EQ(packed(arr.get()), "[1,2,3]");
    auto copy = arr;
    pbJsonValueArraySetAt(copy.ptr(), 0, three.get());
    pbJsonValueArrayDelAt(copy.ptr(), 1);
    EXPECT_EQ(packed(arr.get()), "[1,2,3]");
    EXPECT_EQ(packed(copy.get()), "[3,3]");
    EXPECT_EQ(pbJsonValueArrayLength(copy.get()), 2);
    EXPECT_EQ(pb::adopt(pbJsonValueArrayAt(arr.get(), 1)).get(), two.get());
    auto vec = pb::adopt(pbJsonValueArrayVector(arr.get()));
    pbJsonValueSetArray(copy.ptr());
    pbJsonValueArraySetVector(copy.ptr(), vec.get());
    EXPECT_EQ(packed(copy.get()), "[1,2,3]");
    pbJsonValueSetObject(copy.ptr());
    EXPECT_EQ(packed(copy.get()), "{}");
    EXPECT_EQ(pbJsonValueType(copy.get()), PB_JSON_TYPE_OBJECT);
}

TEST(JsonValueTest, TypeNames)
{
    const char *names[] = {"PB_JSON_TYPE_NULL",   "PB_JSON_TYPE_FALSE",  "PB_JSON_TYPE_TRUE",  "PB_JSON_TYPE_NUMBER",
                           "PB_JSON_TYPE_STRING", "PB_JSON_TYPE_OBJECT", "PB_JSON_TYPE_ARRAY"};
    for (PB_INT t = 0; t < 7; t++) {
        EXPECT_EQ(pbtest::utf8(pb::adopt(pbJsonTypeToString(t)).get()), names[t]);
        EXPECT_EQ(pbJsonTypeFromString(str(names[t]).get()), t);
    }
    EXPECT_EQ(pbJsonTypeFromString(str("PB_JSON_TYPE_INT").get()), -1);
}

/* Decoded strings keep their characters in the value and make the pbString on first request. */
TEST(JsonValueTest, DecodedStrings)
{
    const std::u32string longText(100, U'x');
    const struct {
        std::string json;
        std::u32string text;
    } cases[] = {
        {"\"\"", U""},
        {"\"abc\"", U"abc"},
        {"\"a\\u00e9\\uD83D\\uDE00\\n\"", U"a\u00e9\U0001F600\n"},
        {"\"\\uD800\"", std::u32string(1, (char32_t)0xD800)},
        {"\"" + std::string(100, 'x') + "\"", longText},
    };
    for (const auto &c : cases) {
        Value v = decoded(c.json);
        ASSERT_TRUE(v) << c.json;
        // Encoded straight from the characters, before any pbString exists.
        EXPECT_EQ(packed(v.get()), packed(pb::adopt(pbJsonValueCreateString(chars(c.text).get())).get())) << c.json;
        auto first = pb::adopt(pbJsonValueString(v.get()));
        auto again = pb::adopt(pbJsonValueString(v.get()));
        EXPECT_EQ(codePoints(first.get()), c.text) << c.json;
        EXPECT_EQ(first.get(), again.get()) << "made once";
        // A copy made for a change leaves the decoded value as it was.
        Value shared = v;
        pbJsonValueSetString(shared.ptr(), str("other").get());
        EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(v.get())).get()), c.text);
        // A value of its own changes in place to another type.
        Value own = decoded(c.json);
        pbJsonValueSetInt(own.ptr(), 7);
        EXPECT_EQ(packed(own.get()), "7");
        Value unasked = decoded(c.json);
        auto copy = pb::adopt(pbJsonValueCreateFrom(unasked.get()));
        EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(copy.get())).get()), c.text);
    }
}

/* Decoded objects and arrays hold their members and items themselves until a dictionary or vector
   is asked for or they are changed: each reader and editor works on both forms, and a change to a
   shared value leaves the other holders' value as it was. */
TEST(JsonValueTest, DecodedContainers)
{
    const std::string object = "{\"b\":2,\"d\":[4],\"f\":{\"g\":true}}";
    Value decodedObject = decoded(object);
    ASSERT_TRUE(decodedObject);
    EXPECT_EQ(pbJsonValueObjectMembersLength(decodedObject.get()), 3);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbJsonValueObjectMemberNameAt(decodedObject.get(), 1)).get()), "d");
    EXPECT_EQ(packed(pb::adopt(pbJsonValueObjectMemberValueAt(decodedObject.get(), 2)).get()), "{\"g\":true}");
    for (const char *name : {"a", "b", "c", "d", "e", "f", "g", "", "bb"}) {
        const bool has = std::string("bdf").find(name) != std::string::npos && *name && name[1] == 0;
        EXPECT_EQ(pbJsonValueObjectHasMember(decodedObject.get(), str(name).get()), has) << name;
        EXPECT_EQ(pb::adopt(pbJsonValueObjectMember(decodedObject.get(), str(name).get())).get() != nullptr, has) << name;
    }
    Value decodedArray = decoded("[1,\"x\",[],{}]");
    ASSERT_TRUE(decodedArray);
    EXPECT_EQ(pbJsonValueArrayLength(decodedArray.get()), 4);
    EXPECT_EQ(packed(pb::adopt(pbJsonValueArrayAt(decodedArray.get(), 1)).get()), "\"x\"");

    // The dictionary and the vector are made once, with the same members and items.
    auto dict = pb::adopt(pbJsonValueObjectMembersDict(decodedObject.get()));
    EXPECT_EQ(dict.get(), pb::adopt(pbJsonValueObjectMembersDict(decodedObject.get())).get());
    EXPECT_EQ(pbDictLength(dict.get()), 3);
    EXPECT_EQ(pb::adopt(pbDictValueAt(dict.get(), 0)).get(),
              (pbObj *)pb::adopt(pbJsonValueObjectMemberValueAt(decodedObject.get(), 0)).get());
    auto vec = pb::adopt(pbJsonValueArrayVector(decodedArray.get()));
    EXPECT_EQ(vec.get(), pb::adopt(pbJsonValueArrayVector(decodedArray.get())).get());
    EXPECT_EQ(pb::adopt(pbVectorObjAt(vec.get(), 3)).get(), (pbObj *)pb::adopt(pbJsonValueArrayAt(decodedArray.get(), 3)).get());

    Value n9 = pb::adopt(pbJsonValueCreateInt(9));
    const struct {
        std::string json;
        void (*edit)(pbJsonValue **val, pbJsonValue *n9);
        std::string after;
    } cases[] = {
        {object, [](pbJsonValue **v, pbJsonValue *n) { pbJsonValueObjectSetMemberValueAt(v, 1, n); },
         "{\"b\":2,\"d\":9,\"f\":{\"g\":true}}"},
        {object, [](pbJsonValue **v, pbJsonValue *n) { pbJsonValueObjectSetMember(v, str("c").get(), n); },
         "{\"b\":2,\"c\":9,\"d\":[4],\"f\":{\"g\":true}}"},
        {object, [](pbJsonValue **v, pbJsonValue *n) { pbJsonValueObjectSetMember(v, str("b").get(), n); },
         "{\"b\":9,\"d\":[4],\"f\":{\"g\":true}}"},
        {object, [](pbJsonValue **v, pbJsonValue *) { pbJsonValueObjectDelMember(v, str("d").get()); },
         "{\"b\":2,\"f\":{\"g\":true}}"},
        {object, [](pbJsonValue **v, pbJsonValue *) { pbJsonValueObjectDelMember(v, str("e").get()); }, object},
        {object,
         [](pbJsonValue **v, pbJsonValue *n) {
             auto d = pb::adopt(pbDictCreate());
             pbDictSetStringKey(d.ptr(), str("z").get(), (pbObj *)n);
             pbJsonValueObjectSetMembersDict(v, d.get());
         },
         "{\"z\":9}"},
        {object, [](pbJsonValue **v, pbJsonValue *) { pbJsonValueSetInt(v, 5); }, "5"},
        {"[1,2,3]", [](pbJsonValue **v, pbJsonValue *n) { pbJsonValueArraySetAt(v, 2, n); }, "[1,2,9]"},
        {"[1,2,3]", [](pbJsonValue **v, pbJsonValue *) { pbJsonValueArrayDelAt(v, 0); }, "[2,3]"},
        {"[1,2,3]", [](pbJsonValue **v, pbJsonValue *n) { pbJsonValueArrayInsert(v, 1, n); }, "[1,9,2,3]"},
        {"[1,2,3]", [](pbJsonValue **v, pbJsonValue *n) { pbJsonValueArrayAppend(v, n); }, "[1,2,3,9]"},
        {"[]", [](pbJsonValue **v, pbJsonValue *n) { pbJsonValueArrayPrepend(v, n); }, "[9]"},
        {"[1,2,3]",
         [](pbJsonValue **v, pbJsonValue *n) {
             auto items = pb::adopt(pbVectorCreate());
             pbVectorAppendObj(items.ptr(), (pbObj *)n);
             pbJsonValueArraySetVector(v, items.get());
         },
         "[9]"},
        {"[[1]]", [](pbJsonValue **v, pbJsonValue *) { pbJsonValueSetString(v, str("s").get()); }, "\"s\""},
    };
    for (const auto &c : cases) {
        for (int form = 0; form < 3; form++) {
            // 0: shared, 1: of its own, 2: of its own after its dictionary or vector was asked for
            Value v = decoded(c.json);
            ASSERT_TRUE(v) << c.json;
            Value shared = v;
            pb::Ref<pbObj> asked;
            if (form == 1) shared = nullptr;
            if (form == 2) {
                shared = nullptr;
                asked = pb::adopt(pbJsonValueIsObject(v.get()) ? (pbObj *)pbJsonValueObjectMembersDict(v.get())
                                                               : (pbObj *)pbJsonValueArrayVector(v.get()));
            }
            Value edited = form == 0 ? shared : std::move(v);  // of its own: the only reference
            c.edit(edited.ptr(), n9.get());
            EXPECT_EQ(packed(edited.get()), c.after) << c.json << " form " << form;
            if (form == 0) {
                EXPECT_EQ(packed(v.get()), c.json) << "shared value unchanged";
            }
            if (form == 2 && c.json[0] == '{') {
                EXPECT_EQ(pbDictLength((pbDict *)asked.get()), 3) << "the dictionary asked for is unchanged";
            }
        }
    }
}

/* The value decoded from UTF-8 bytes (the decoder over bytes) and from its text (over code points). */
std::vector<Value> decodedBothWays(const std::string &json)
{
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(json.data(), (PB_INT)json.size()));
    auto result = pb::adopt(pbJsonDecode(buf.get(), nullptr));
    EXPECT_TRUE(pbJsonDecodeResultIsSuccess(result.get())) << json;
    return {value(result.get()), decoded(json)};
}

/* Checks an array's items against values made from their texts: the readings read in place, the
   items made when asked for, once. */
void expectItemsRead(pbJsonValue *array, const std::vector<std::string> &texts)
{
    ASSERT_EQ(pbJsonValueArrayLength(array), (PB_INT)texts.size());
    for (PB_INT i = 0; i < (PB_INT)texts.size(); i++) {
        const std::string &text = texts[(size_t)i];
        SCOPED_TRACE(text);
        PB_BOOL isInt = 7, isReal = 7;
        PB_INT integer = 7;
        PB_REAL real = 7;
        const bool isNumber = pb___JsonValueArrayNumberAt(array, i, &isInt, &integer, &isReal, &real);
        Value item = pb::adopt(pbJsonValueArrayAt(array, i));
        EXPECT_EQ(item.get(), pb___JsonValuePeekArrayAt(array, i));
        EXPECT_EQ(item.get(), pb::adopt(pbJsonValueArrayAt(array, i)).get());
        ASSERT_EQ(isNumber, pbJsonValueIsNumber(item.get()));
        if (!isNumber) {
            EXPECT_EQ(isInt, 7);
            EXPECT_EQ(real, 7);
            EXPECT_EQ(packed(item.get()), text);
            continue;
        }
        Value made = number(text);
        EXPECT_EQ(numberText(item.get()), text);
        EXPECT_EQ(isInt, pbJsonValueIsInt(made.get()));
        EXPECT_EQ(isReal, pbJsonValueIsReal(made.get()));
        EXPECT_EQ(pbJsonValueIsInt(item.get()), isInt);
        EXPECT_EQ(pbJsonValueIsReal(item.get()), isReal);
        EXPECT_EQ(integer, isInt ? pbJsonValueInt(made.get()) : 0);
        EXPECT_EQ(real, isReal ? pbJsonValueReal(made.get()) : 0);
        if (isInt) {
            EXPECT_EQ(pbJsonValueInt(item.get()), integer);
        }
        if (isReal) {
            EXPECT_EQ(pbJsonValueReal(item.get()), real);
        }
    }
}

/* Decoded arrays of numbers keep them packed until an item is asked for; texts too long to pack
   and arrays with other items hold values. Reading, encoding, converting and editing see the
   same numbers either way. */
TEST(JsonValueTest, DecodedNumberArrays)
{
    const std::vector<std::string> numbers = {"1",     "-0",    "1.50",  "0.1",  "-1234.123456", "1e5", "2E-3",
                                              "-1e+7", "0.000", "123456789012345", "-12345678901234"};
    std::string all = "[";
    for (const std::string &n : numbers) all += (all.size() > 1 ? "," : "") + n;
    all += "]";
    const struct {
        std::string json;
        std::vector<std::string> items;
    } cases[] = {
        {all, numbers},
        {"[1,2.5,1234567890123456,-0.5]", {"1", "2.5", "1234567890123456", "-0.5"}},  // one is too long to pack
        {"[1,\"x\",2.5,null,[3]]", {"1", "\"x\"", "2.5", "null", "[3]"}},
        {"[[1,2],[3,[4.5]],5]", {"[1,2]", "[3,[4.5]]", "5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        for (Value &v : decodedBothWays(c.json)) {
            ASSERT_TRUE(v);
            EXPECT_EQ(packed(v.get()), c.json);
            auto store = pb::adopt(pbJsonConvertToStore(v.get()));
            auto copy = pb::adopt(pbJsonValueCreateFrom(v.get()));  // holds a vector of values
            EXPECT_TRUE(pbStoreEquals(store.get(), pb::adopt(pbJsonConvertToStore(copy.get())).get()));
            expectItemsRead(v.get(), c.items);
            EXPECT_EQ(packed(v.get()), c.json) << "after the items were made";
            auto inner = pb::adopt(pbJsonValueArrayAt(v.get(), 1));
            if (pbJsonValueIsArray(inner.get())) expectItemsRead(inner.get(), {"3", "[4.5]"});
        }
    }
    // Located values are values of their own.
    Value located = decoded("[1, 2.5]", PB___JSON_FLAG_LOCATIONS);
    for (PB_INT i = 0; i < 2; i++) EXPECT_TRUE(pbJsonValueHasLocation(pb___JsonValuePeekArrayAt(located.get(), i)));
    // An edit of a packed array that was never asked for its items.
    for (Value &v : decodedBothWays("[1,2.5]")) {
        Value shared = v;
        pbJsonValueArrayAppend(v.ptr(), pb::adopt(pbJsonValueCreateInt(3)).get());
        EXPECT_EQ(packed(v.get()), "[1,2.5,3]");
        EXPECT_EQ(packed(shared.get()), "[1,2.5]");
        Value own = decodedBothWays("[-0,0.25]")[0];
        pbJsonValueArrayDelAt(own.ptr(), 0);
        EXPECT_EQ(packed(own.get()), "[0.25]");
    }
}

/* Decoded numbers that are values of their own (alone, or beside a string) keep texts of up to
   fifteen characters in the value and longer ones as strings: each reads back as written, with the
   readings of a number made from its text, also in the copy an edit makes. */
TEST(JsonValueTest, DecodedNumberTextsInValues)
{
    const char *texts[] = {"-0", "0.5", "-1.25e+10", "12345678901.234", "-1234567890.123", "-12345678901.234",
                           "1E-300", "123456789012345678", "-0.000000000001", "1.0000000000000001"};
    auto location = pb::adopt(pbLocationCreateWithDescription(str("here").get()));
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        Value made = number(text);
        std::vector<Value> values;
        for (Value &alone : decodedBothWays(text)) values.push_back(alone);
        for (Value &mixed : decodedBothWays(std::string("[\"s\",") + text + "]"))
            values.push_back(pb::adopt(pbJsonValueArrayAt(mixed.get(), 1)));
        for (size_t k = 0, n = values.size(); k < n; k++) {
            Value edited = values[k];
            pbJsonValueSetLocation(edited.ptr(), location.get());
            values.push_back(edited);
        }
        for (const Value &v : values) {
            EXPECT_EQ(numberText(v.get()), text);
            EXPECT_EQ(packed(v.get()), text);
            ASSERT_EQ(pbJsonValueIsInt(v.get()), pbJsonValueIsInt(made.get()));
            ASSERT_EQ(pbJsonValueIsReal(v.get()), pbJsonValueIsReal(made.get()));
            if (pbJsonValueIsInt(made.get())) {
                EXPECT_EQ(pbJsonValueInt(v.get()), pbJsonValueInt(made.get()));
            }
            if (pbJsonValueIsReal(made.get())) {
                EXPECT_EQ(pbJsonValueReal(v.get()), pbJsonValueReal(made.get()));
            }
        }
    }
}

/* A value the public reads make for a packed number or string is the caller's to keep: it outlives
   its document, reads the same, and goes when the caller lets it go. */
TEST(JsonValueTest, PublicReadsOfPackedElementsOutliveTheirDocument)
{
    const struct {
        const char *json;
        const char *first;  // the first element as encoded
    } cases[] = {
        {"[-12.5,7,1e5]", "-12.5"},
        {"{\"b\":2,\"a\":0.25}", "0.25"},
        {"[\"x\\u00e9\",\"y\",[1]]", "\"x\u00e9\""},
        {"{\"s\":\"text\",\"t\":null}", "\"text\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        for (Value &doc : decodedBothWays(c.json)) {
            const PB_INT before = pbSortObjects(&pb___sort_PB_JSON_VALUE);
            const bool object = pbJsonValueIsObject(doc.get());
            auto read = [&] {
                return pb::adopt(object ? pbJsonValueObjectMemberValueAt(doc.get(), 0) : pbJsonValueArrayAt(doc.get(), 0));
            };
            Value first = read();
            EXPECT_EQ(read().get(), first.get()) << "read twice";
            if (object) {
                auto name = pb::adopt(pbJsonValueObjectMemberNameAt(doc.get(), 0));
                EXPECT_EQ(pb::adopt(pbJsonValueObjectMember(doc.get(), name.get())).get(), first.get());
            }
            EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before + 1);
            doc = nullptr;
            EXPECT_EQ(packed(first.get()), c.first);
            const PB_INT held = pbSortObjects(&pb___sort_PB_JSON_VALUE);
            first = nullptr;
            EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), held - 1) << "the caller's was the last reference";
        }
    }
}

/* Short reals take a shortcut to their reading: it must be the scanner's, rounding included. */
TEST(JsonValueTest, ShortRealReadingsMatchTheScanner)
{
    // Sized to run in about two seconds under the sanitizers; raise kRounds to sweep further.
    constexpr int kRounds = 20000;
    std::mt19937_64 rng(58);
    for (int round = 0; round < kRounds; round++) {
        const int digits = 1 + (int)(rng() % 15), fraction = 1 + (int)(rng() % std::min(digits, 15));
        std::string text = std::to_string(rng() % 1000000000000000ull);
        text = std::string(text.size() < (size_t)digits ? (size_t)digits - text.size() : 0, '0') + text;
        text = text.substr(text.size() - (size_t)digits);
        if (fraction == digits) text = "0" + text, text.insert(1, ".");
        else text.insert(text.size() - (size_t)fraction, ".");
        while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
        if (rng() % 2) text = "-" + text;
        auto pbs = str(text);
        PB_REAL expected;
        PB_INT consumed;
        ASSERT_TRUE(pbFormatTryDecodeRealChars(pbStringBacking(pbs.get()), pbStringLength(pbs.get()), 10, &expected,
                                               &consumed)) << text;
        ASSERT_EQ(pbJsonValueReal(number(text).get()), expected) << text;
        // At the end of a text and with more after it, where the decoder reads eight bytes at once.
        std::string integerText = text;
        integerText.erase(integerText.find('.'), 1);
        const size_t sign = integerText[0] == '-' ? 1 : 0;
        while (integerText.size() > sign + 1 && integerText[sign] == '0') integerText.erase(sign, 1);
        for (const std::string &after : {"]", ",0,0,0,0,0,0,0]"}) {
            PB_BOOL isInt, isReal;
            PB_INT integer;
            PB_REAL real;
            for (const Value &array : decodedBothWays("[" + text + after)) {
                ASSERT_TRUE(pb___JsonValueArrayNumberAt(array.get(), 0, &isInt, &integer, &isReal, &real));
                ASSERT_EQ(real, expected) << text;
                ASSERT_FALSE(isInt) << text;
                ASSERT_EQ(packed(pb::adopt(pbJsonValueArrayAt(array.get(), 0)).get()), text);
            }
            for (const Value &array : decodedBothWays("[" + integerText + after)) {
                ASSERT_TRUE(pb___JsonValueArrayNumberAt(array.get(), 0, &isInt, &integer, &isReal, &real));
                ASSERT_TRUE(isInt) << integerText;
                ASSERT_EQ(integer, std::stoll(integerText)) << integerText;
            }
        }
    }
}

/* Decoded objects of numbers only keep them packed too: names and values read in name order,
   found by name, encoded, converted and edited as values. */
TEST(JsonValueTest, DecodedNumberObjects)
{
    const struct {
        std::string json;
        std::vector<std::string> values;  // in name order
    } cases[] = {
        {"{\"b\":2.5,\"a\":-0,\"c\":1e5}", {"-0", "2.5", "1e5"}},
        {"{\"b\":1,\"a\":12345678901234567}", {"12345678901234567", "1"}},  // too long to pack
        {"{\"b\":1,\"a\":\"x\"}", {"\"x\"", "1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        for (Value &v : decodedBothWays(c.json)) {
            ASSERT_TRUE(v);
            ASSERT_EQ(pbJsonValueObjectMembersLength(v.get()), (PB_INT)c.values.size());
            auto store = pb::adopt(pbJsonConvertToStore(v.get()));
            auto copy = pb::adopt(pbJsonValueCreateFrom(v.get()));
            EXPECT_TRUE(pbStoreEquals(store.get(), pb::adopt(pbJsonConvertToStore(copy.get())).get()));
            const std::string encoded = packed(v.get());
            EXPECT_EQ(encoded, packed(copy.get()));
            for (PB_INT i = 0; i < (PB_INT)c.values.size(); i++) {
                const std::string &text = c.values[(size_t)i];
                SCOPED_TRACE(text);
                EXPECT_EQ(codePoints(pb___JsonValuePeekObjectMemberNameAt(v.get(), i)), std::u32string(1, U'a' + i));
                PB_BOOL isInt = 7, isReal = 7;
                PB_INT integer = 7;
                PB_REAL real = 7;
                const bool isNumber = pb___JsonValueObjectNumberAt(v.get(), i, &isInt, &integer, &isReal, &real);
                pbJsonValue *member = pb___JsonValuePeekObjectMemberValueAt(v.get(), i);
                EXPECT_EQ(member, pb::adopt(pbJsonValueObjectMember(v.get(), pb___JsonValuePeekObjectMemberNameAt(v.get(), i))).get());
                EXPECT_EQ(packed(member), text);
                ASSERT_EQ(isNumber, pbJsonValueIsNumber(member));
                if (!isNumber) {
                    EXPECT_EQ(isInt, 7);
                    continue;
                }
                EXPECT_EQ(isInt, pbJsonValueIsInt(member));
                EXPECT_EQ(isReal, pbJsonValueIsReal(member));
                EXPECT_EQ(integer, isInt ? pbJsonValueInt(member) : 0);
                EXPECT_EQ(real, isReal ? pbJsonValueReal(member) : 0);
            }
            EXPECT_EQ(packed(v.get()), encoded) << "after the values were made";
        }
    }
    for (Value &v : decodedBothWays("{\"b\":1,\"a\":2}")) {
        Value shared = v;
        pbJsonValueObjectSetMember(v.ptr(), str("c").get(), pb::adopt(pbJsonValueCreateInt(3)).get());
        EXPECT_EQ(packed(v.get()), "{\"a\":2,\"b\":1,\"c\":3}");
        EXPECT_EQ(packed(shared.get()), "{\"a\":2,\"b\":1}");
        EXPECT_TRUE(pbJsonValueObjectHasMember(shared.get(), str("b").get()));
    }
    // A duplicate name among packed members is still an error, and leaks nothing.
    EXPECT_FALSE(pbJsonDecodeResultIsSuccess(decode("{\"a\":1,\"b\":2,\"a\":3}").get()));
    EXPECT_FALSE(pbJsonDecodeResultIsSuccess(decode("[{\"a\":1,\"b\":[2,3.5,").get()));
}

/* The borrowed reads give what the reads with references give, and take no reference. */
TEST(JsonValueTest, BorrowedReads)
{
    for (Value &v : decodedBothWays("{\"a\":\"text\",\"b\":[1,\"y\",{}],\"c\":{\"d\":null}}")) {
        ASSERT_TRUE(v);
        auto count = [](void *obj) { return pb___RetainCountValue(&((pbObj *)obj)->retainCount); };
        for (PB_INT i = 0; i < pbJsonValueObjectMembersLength(v.get()); i++) {
            pbString *name = pb___JsonValuePeekObjectMemberNameAt(v.get(), i);
            pbJsonValue *member = pb___JsonValuePeekObjectMemberValueAt(v.get(), i);
            const PB_INT nameCount = count(name), memberCount = count(member);
            EXPECT_EQ(name, pb::adopt(pbJsonValueObjectMemberNameAt(v.get(), i)).get());
            EXPECT_EQ(member, pb::adopt(pbJsonValueObjectMemberValueAt(v.get(), i)).get());
            pb___JsonValuePeekObjectMemberNameAt(v.get(), i);
            pb___JsonValuePeekObjectMemberValueAt(v.get(), i);
            EXPECT_EQ(count(name), nameCount);
            EXPECT_EQ(count(member), memberCount);
        }
        pbJsonValue *text = pb___JsonValuePeekObjectMemberValueAt(v.get(), 0);
        pbString *peeked = pb___JsonValuePeekString(text);
        const PB_INT textCount = count(peeked);
        EXPECT_EQ(peeked, pb::adopt(pbJsonValueString(text)).get());
        EXPECT_EQ(count(peeked), textCount);
        EXPECT_EQ(codePoints(peeked), U"text");
        pbJsonValue *items = pb___JsonValuePeekObjectMemberValueAt(v.get(), 1);
        expectItemsRead(items, {"1", "\"y\"", "{}"});
    }
}

/* Checks every element of a decoded tree: the readings and texts read in place are those of the
   values made for the elements, each made once. */
void expectReadInPlace(pbJsonValue *v)
{
    const bool object = pbJsonValueIsObject(v);
    if (!object && !pbJsonValueIsArray(v)) return;
    const PB_INT n = object ? pbJsonValueObjectMembersLength(v) : pbJsonValueArrayLength(v);
    for (PB_INT i = 0; i < n; i++) {
        const PB_CHAR *chars = nullptr;
        PB_INT length = -1;
        PB_BOOL isInt, isReal;
        PB_INT integer;
        PB_REAL real;
        const bool isString = object ? pb___JsonValueObjectStringAt(v, i, &chars, &length)
                                     : pb___JsonValueArrayStringAt(v, i, &chars, &length);
        const bool isNumber = object ? pb___JsonValueObjectNumberAt(v, i, &isInt, &integer, &isReal, &real)
                                     : pb___JsonValueArrayNumberAt(v, i, &isInt, &integer, &isReal, &real);
        const std::u32string inPlace = isString ? std::u32string((const char32_t *)chars, (size_t)length) : U"";
        pbJsonValue *item = object ? pb___JsonValuePeekObjectMemberValueAt(v, i) : pb___JsonValuePeekArrayAt(v, i);
        Value again = pb::adopt(object ? pbJsonValueObjectMemberValueAt(v, i) : pbJsonValueArrayAt(v, i));
        EXPECT_EQ(item, again.get()) << "made once";
        ASSERT_EQ(isString, pbJsonValueIsString(item)) << packed(item);
        EXPECT_EQ(isNumber, pbJsonValueIsNumber(item)) << packed(item);
        if (isString) {
            EXPECT_EQ(inPlace, codePoints(pb___JsonValuePeekString(item)));
        } else {
            EXPECT_EQ(length, -1) << "untouched";
        }
        expectReadInPlace(item);
    }
}

/* Decoded containers without numbers keep their strings packed with their texts (in blocks of
   their own, or after the elements when too long for one), and their other elements beside them,
   until a value is asked for: strings read in place, nested containers whose texts come and go
   before and after a container's own, texts over several decoding steps, escapes and characters
   beyond the first plane; reading, encoding, converting and editing see the same either way. */
TEST(JsonValueTest, DecodedStringContainers)
{
    std::string longText;
    for (int i = 0; i < 40; i++) longText += "ab\\u00e9\\n\\uD83D\\uDE00\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
    const std::string cases[] = {
        "[\"a\",\"b\\n\\u00e9\",\"\"]",
        "{\"a\":\"x\",\"b\":[\"y\",\"z\"],\"c\":\"w\",\"d\":null,\"e\":true}",
        "[[\"a\"],[\"b\",[\"c\"]],\"d\"]",
        "[1,\"a\",[\"b\"],\"c\"]",                // numbers among them: values
        "[\"a\",12345678901234567890,{}]",  // a number too long to pack is a value
        "[\"\\uD800\",\"\\uDBFF\\uDFFF\",\"\xF4\x8F\xBF\xBF\"]",
        "{\"t\":\"" + longText + "\",\"u\":[\"" + longText + "\",\"" + longText + "\"]}",  // u: over a block
    };
    for (const std::string &json : cases) {
        SCOPED_TRACE(json);
        for (Value &v : decodedBothWays(json)) {
            ASSERT_TRUE(v);
            const std::string encoded = packed(v.get());
            EXPECT_EQ(packed(decoded(encoded).get()), encoded);
            auto store = pb::adopt(pbJsonConvertToStore(v.get()));
            auto copy = pb::adopt(pbJsonValueCreateFrom(v.get()));
            EXPECT_EQ(packed(copy.get()), encoded);
            EXPECT_TRUE(pbStoreEquals(store.get(), pb::adopt(pbJsonConvertToStore(copy.get())).get()));
            expectReadInPlace(v.get());
            EXPECT_EQ(packed(v.get()), encoded) << "after the values were made";
        }
    }
    // A value element is read without making the values of the packed strings beside it.
    Value mixed = decoded("{\"a\":\"x\",\"b\":[\"y\"],\"c\":null}");
    const PB_INT values = pbSortObjects(&pb___sort_PB_JSON_VALUE);
    pbJsonValue *inner = pb___JsonValuePeekObjectMemberValueAt(mixed.get(), 1);
    EXPECT_EQ(packed(inner), "[\"y\"]");
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), values);
    EXPECT_EQ(pb___JsonValuePeekObjectMemberValueAt(mixed.get(), 2), pb::adopt(pbJsonValueCreateNull()).get());
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), values);
    // A lookup by name searches the names: it makes no dictionary, and so no value for the string.
    EXPECT_EQ(inner, pb::adopt(pbJsonValueObjectMember(mixed.get(), str("b").get())).get());
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), values);
    // Edits of shared and unshared containers that were never asked for their values.
    for (Value &v : decodedBothWays("{\"b\":\"x\",\"a\":[\"y\"]}")) {
        Value shared = v;
        pbJsonValueObjectSetMember(v.ptr(), str("c").get(), pb::adopt(pbJsonValueCreateInt(3)).get());
        EXPECT_EQ(packed(v.get()), "{\"a\":[\"y\"],\"b\":\"x\",\"c\":3}");
        EXPECT_EQ(packed(shared.get()), "{\"a\":[\"y\"],\"b\":\"x\"}");
        Value own = decodedBothWays("[\"p\",\"q\",[]]")[0];
        pbJsonValueArrayDelAt(own.ptr(), 0);
        EXPECT_EQ(packed(own.get()), "[\"q\",[]]");
    }
    // Located strings are values of their own.
    Value located = decoded("[\"a\", \"b\"]", PB___JSON_FLAG_LOCATIONS);
    for (PB_INT i = 0; i < 2; i++) EXPECT_TRUE(pbJsonValueHasLocation(pb___JsonValuePeekArrayAt(located.get(), i)));
}

/* What a walk through the public reads saw: every name, value and string, in walk order; with
   held, the walk keeps a reference to each in it. */
std::vector<void *> walkedObjects(pbJsonValue *v, std::vector<pb::Ref<pbObj>> *held = nullptr)
{
    std::vector<void *> seen;
    auto keep = [&](void *object) {
        seen.push_back(object);
        if (held) held->push_back(pb::retain((pbObj *)object));
    };
    auto walk = [&](auto &self, pbJsonValue *v) -> void {
        keep(v);
        if (pbJsonValueIsString(v)) keep(pb::adopt(pbJsonValueString(v)).get());
        const bool object = pbJsonValueIsObject(v);
        if (!object && !pbJsonValueIsArray(v)) return;
        const PB_INT n = object ? pbJsonValueObjectMembersLength(v) : pbJsonValueArrayLength(v);
        for (PB_INT i = 0; i < n; i++) {
            if (object) keep(pb::adopt(pbJsonValueObjectMemberNameAt(v, i)).get());
            self(self, pb::adopt(object ? pbJsonValueObjectMemberValueAt(v, i) : pbJsonValueArrayAt(v, i)).get());
        }
    };
    walk(walk, v);
    return seen;
}

/* A copy of a tree built from what the public reads give. */
Value rebuilt(pbJsonValue *v)
{
    const bool object = pbJsonValueIsObject(v);
    if (!object && !pbJsonValueIsArray(v)) return pb::adopt(pbJsonValueCreateFrom(v));
    Value copy = pb::adopt(object ? pbJsonValueCreateObject() : pbJsonValueCreateArray());
    const PB_INT n = object ? pbJsonValueObjectMembersLength(v) : pbJsonValueArrayLength(v);
    for (PB_INT i = 0; i < n; i++) {
        Value item = rebuilt(pb::adopt(object ? pbJsonValueObjectMemberValueAt(v, i) : pbJsonValueArrayAt(v, i)).get());
        if (object)
            pbJsonValueObjectSetMember(copy.ptr(), pb::adopt(pbJsonValueObjectMemberNameAt(v, i)).get(), item.get());
        else
            pbJsonValueArrayAppend(copy.ptr(), item.get());
    }
    return copy;
}

/* Values public reads made outlive their container, whether it was freed as it was or made
   something else in place first, and whichever thread lets them go: the record they leave waits
   for the last of them (a use after free or a leak otherwise). */
TEST(JsonValueTest, MadeValuesOutliveTheirContainer)
{
    for (const char *json : {"[\"a\",\"bc\",\"d\"]", "[1,-2.5,3]"})
        for (bool changed : {false, true})
            for (bool elsewhere : {false, true}) {
                SCOPED_TRACE(std::string(json) + (changed ? " changed" : "") + (elsewhere ? " elsewhere" : ""));
                const PB_INT before = pbSortObjects(&pb___sort_PB_JSON_VALUE);
                std::vector<Value> held;
                {
                    Value doc = decoded(json);
                    ASSERT_TRUE(doc);
                    for (PB_INT i = 0; i < 3; i++) held.push_back(pb::adopt(pbJsonValueArrayAt(doc.get(), i)));
                    if (changed) pbJsonValueArrayDelAt(doc.ptr(), 1);
                }
                auto letGo = [&] {
                    for (Value &v : held) {
                        EXPECT_TRUE(pbJsonValueIsString(v.get()) || pbJsonValueIsNumber(v.get()));
                        v = nullptr;
                    }
                };
                if (elsewhere) std::thread(letGo).join();
                else letGo();
                EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before);
            }
}

/* A freed tree lets go of every value it holds: containers of value elements, of numbers or strings
   only, and of strings beside values (kept packed too), nested. */
TEST(JsonValueTest, FreedTreesLeaveNoValues)
{
    const std::string cases[] = {
        "[[1,2],{\"a\":[3]},\"s\",4]",
        "{\"a\":{\"b\":{\"c\":[]}},\"d\":1}",
        "[1,2.5,-0]",
        "[\"s\",[\"t\"],{\"k\":\"v\"},null,\"u\"]",
        "{\"a\":\"x\",\"b\":[\"y\",{\"c\":\"z\"}],\"d\":true}",
        "[{},[],null,true,[[[\"deep\"]]]]",
    };
    for (const std::string &json : cases) {
        SCOPED_TRACE(json);
        const PB_INT before = pbSortObjects(&pb___sort_PB_JSON_VALUE);
        for (Value &v : decodedBothWays(json)) {
            ASSERT_TRUE(v);
            v = nullptr;
        }
        EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before);
    }
}

/* The public reads of a decoded tree make a value for a packed number or string when it is read,
   that one alone: while anyone holds it every read of that element gives it, and once the last
   holder lets go it is gone, so a walk leaves the tree as large as it was. A caller changing the
   value it read changes its own copy, never what later reads of the element give. */
TEST(JsonValueTest, PublicReadsGiveOneValueWhileHeld)
{
    const std::string cases[] = {
        "[1,-0,2.5,1e5,-12.75,123456789012345]",
        "{\"b\":7,\"a\":-3.25,\"c\":0}",
        "[\"a\",\"b\\u00e9\",\"\",[\"c\"],{}]",
        "{\"id\":\"x\",\"tags\":[\"p\",\"q\"],\"n\":null}",
        "[{\"k\":1,\"l\":2},{\"k\":\"s\",\"l\":true},[[3,4.5],[\"t\"]]]",
        "[1,\"mixed\",12345678901234567890]",
    };
    for (const std::string &json : cases) {
        SCOPED_TRACE(json);
        for (Value &v : decodedBothWays(json)) {
            ASSERT_TRUE(v);
            const std::string encoded = packed(v.get());
            const PB_INT values = pbSortObjects(&pb___sort_PB_JSON_VALUE);
            Value first = pb::adopt(pbJsonValueIsObject(v.get()) ? pbJsonValueObjectMemberValueAt(v.get(), 0)
                                                                 : pbJsonValueArrayAt(v.get(), 0));
            const PB_INT valuesRead = pbSortObjects(&pb___sort_PB_JSON_VALUE);
            EXPECT_LE(valuesRead, values + 1) << "one value for one read";
            if (pbJsonValueIsString(first.get())) pb::adopt(pbJsonValueString(first.get()));
            const PB_INT strings = pbSortObjects(&pb___sort_PB_STRING);
            const std::vector<void *> walked = walkedObjects(v.get());
            EXPECT_EQ(walked[1 + pbJsonValueIsObject(v.get())], first.get()) << "the held one again";
            EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), valuesRead) << "the walk's values are gone";
            EXPECT_EQ(pbSortObjects(&pb___sort_PB_STRING), strings) << "and their strings";
            std::vector<pb::Ref<pbObj>> held;
            EXPECT_EQ(walkedObjects(v.get(), &held).size(), walked.size());
            EXPECT_EQ(walkedObjects(v.get()), walkedObjects(v.get(), &held)) << "the held ones again";
            held.clear();
            EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), valuesRead);
            EXPECT_EQ(packed(v.get()), encoded) << "the tree after the walk";
            EXPECT_EQ(packed(rebuilt(v.get()).get()), encoded) << "the values the reads gave";
            // The caller's is its only reference: a change still goes to a copy.
            const std::string firstEncoded = packed(first.get());
            void *const original = first.get();
            pbJsonValueSetString(first.ptr(), str("changed").get());
            EXPECT_NE((void *)first.get(), original);
            EXPECT_EQ(packed(first.get()), "\"changed\"");
            EXPECT_EQ(packed(pb::adopt(pbJsonValueIsObject(v.get()) ? pbJsonValueObjectMemberValueAt(v.get(), 0)
                                                                   : pbJsonValueArrayAt(v.get(), 0))
                                 .get()),
                      firstEncoded);
            EXPECT_EQ(packed(v.get()), encoded) << "the tree after the change";
            auto store = pb::adopt(pbJsonConvertToStore(v.get()));
            EXPECT_TRUE(pbStoreEquals(store.get(), pb::adopt(pbJsonConvertToStore(decoded(json).get())).get()));
        }
    }
}

/* Many values of one container held at once and let go in a scattered order: the ones still held
   are found again by every read, whatever left the container's table around them. The elements
   held are picked at random, so that their places in the table collide. */
TEST(JsonValueTest, HeldValuesAreFoundAfterOthersGo)
{
    constexpr int kItems = 8000;
    std::string json = "[";
    for (int i = 0; i < kItems; i++) json += (i ? "," : "") + std::to_string(i * 7);
    Value doc = decoded(json + "]");
    ASSERT_TRUE(doc);
    std::mt19937 rng(70);
    std::vector<Value> held(kItems);
    for (PB_INT i = 0; i < kItems; i++)
        if (rng() % 8 == 0) held[(size_t)i] = pb::adopt(pbJsonValueArrayAt(doc.get(), i));
    for (const int step : {3, 5, 2, 7}) {
        for (int i = (int)(rng() % (unsigned)step); i < kItems; i += step) held[(size_t)i] = nullptr;
        for (PB_INT i = 0; i < kItems; i++) {
            if (!held[(size_t)i]) continue;
            Value again = pb::adopt(pbJsonValueArrayAt(doc.get(), i));
            EXPECT_EQ(pbJsonValueInt(again.get()), i * 7);
            EXPECT_EQ(again.get(), held[(size_t)i].get()) << "item " << i;
        }
    }
}

/* A value the public reads made and its last holder let go leaves memory the next read may take
   over, of whatever kind and length each read needs: every read gives its own element, one held
   is found again, and nothing stays counted once the reads, their documents and their threads are
   gone. */
TEST(JsonValueTest, PublicReadsAfterTheLastReleaseGiveTheirOwnElement)
{
    // Containers of numbers only or of strings only keep them packed.
    const std::string longText(200, 'x'), midText(30, 'y');
    const struct {
        std::string json;
        std::vector<std::string> elements;  // as encoded, in order (an object's by name)
    } cases[] = {
        {"[\"ab\",\"\",\"" + longText + "\",\"c\",\"" + midText + "\",\"\\u00e9\",\"de\"]",
         {"\"ab\"", "\"\"", "\"" + longText + "\"", "\"c\"", "\"" + midText + "\"", "\"\u00e9\"", "\"de\""}},
        {"[1,2.5,-0,1e300,7]", {"1", "2.5", "-0", "1e300", "7"}},
        {"{\"d\":\"" + midText + "\",\"b\":\"" + longText + "\",\"a\":\"q\",\"c\":\"\"}",
         {"\"q\"", "\"" + longText + "\"", "\"\"", "\"" + midText + "\""}},
        {"{\"b\":-12.5,\"a\":3}", {"3", "-12.5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        for (Value &doc : decodedBothWays(c.json)) {
            const PB_INT values = pbSortObjects(&pb___sort_PB_JSON_VALUE);
            const bool object = pbJsonValueIsObject(doc.get());
            const PB_INT n = (PB_INT)c.elements.size();
            auto read = [&](pbJsonValue *from, PB_INT i) {
                return pb::adopt(object ? pbJsonValueObjectMemberValueAt(from, i) : pbJsonValueArrayAt(from, i));
            };
            for (int pass = 0; pass < 2; pass++)
                for (PB_INT i = 0; i < n; i++) {
                    EXPECT_EQ(packed(read(doc.get(), i).get()), c.elements[(size_t)i]) << "element " << i;
                    EXPECT_EQ(packed(read(doc.get(), n - 1 - i).get()), c.elements[(size_t)(n - 1 - i)]);
                }
            for (PB_INT i = 0; i < n; i++) {
                Value held = read(doc.get(), i);
                EXPECT_EQ(packed(read(doc.get(), (i + 1) % n).get()), c.elements[(size_t)((i + 1) % n)]);
                EXPECT_EQ(read(doc.get(), i).get(), held.get()) << "the held one, element " << i;
                EXPECT_EQ(packed(held.get()), c.elements[(size_t)i]);
            }
            // Let go on a thread that then ends, and read again here.
            std::thread([&] { EXPECT_EQ(packed(read(doc.get(), 0).get()), c.elements[0]); }).join();
            EXPECT_EQ(packed(read(doc.get(), 0).get()), c.elements[0]);
            EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), values) << "the reads are gone";
            // The document goes while the last read's memory is kept for the next.
            EXPECT_EQ(packed(read(doc.get(), n - 1).get()), c.elements[(size_t)(n - 1)]);
            doc = decoded("[[5],[\"z\",\"" + midText + "\"]]");
            const Value numbers = pb::adopt(pbJsonValueArrayAt(doc.get(), 0));
            const Value strings = pb::adopt(pbJsonValueArrayAt(doc.get(), 1));
            const PB_INT other = pbSortObjects(&pb___sort_PB_JSON_VALUE);
            for (pbJsonValue *from : {strings.get(), numbers.get(), strings.get()}) {
                EXPECT_EQ(packed(pb::adopt(pbJsonValueArrayAt(from, 0)).get()), from == numbers.get() ? "5" : "\"z\"");
                if (from == strings.get())
                    EXPECT_EQ(packed(pb::adopt(pbJsonValueArrayAt(from, 1)).get()), "\"" + midText + "\"");
            }
            EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), other);
        }
    }
}

/* A number value a read made and its reader let go is kept whole for the reader's next read, unless
   something else still ties it: a unique number asked for, its text asked for, a second holder, a
   value of the container still held, or a read of another container. Whichever way each goes,
   every read gives its own element and the count of values comes back. */
TEST(JsonValueTest, NumberReadsAfterTiedReleasesGiveTheirOwnElement)
{
    const Value doc = decoded("[[10,-0,2.5,1e300,7],[20,21]]");
    ASSERT_TRUE(doc);
    const Value first = pb::adopt(pbJsonValueArrayAt(doc.get(), 0));
    const Value second = pb::adopt(pbJsonValueArrayAt(doc.get(), 1));
    const std::vector<std::string> firstItems = {"10", "-0", "2.5", "1e300", "7"};
    auto read = [](pbJsonValue *from, PB_INT i) { return pb::adopt(pbJsonValueArrayAt(from, i)); };
    auto expectAll = [&] {
        for (PB_INT i = 0; i < 5; i++) EXPECT_EQ(packed(read(first.get(), i).get()), firstItems[(size_t)i]) << i;
        for (PB_INT i = 0; i < 2; i++) EXPECT_EQ(packed(read(second.get(), i).get()), std::to_string(20 + i)) << i;
    };
    const PB_INT values = pbSortObjects(&pb___sort_PB_JSON_VALUE);
    const struct {
        const char *tie;
        void (*before)(pbJsonValue *v, pbJsonValue *other);
    } ties[] = {
        {"none", [](pbJsonValue *, pbJsonValue *) {}},
        {"unique numbers", [](pbJsonValue *v, pbJsonValue *other) { EXPECT_NE(pbObjCompare(pbJsonValueObj(v), pbJsonValueObj(other)), 0); }},
        {"number text", [](pbJsonValue *v, pbJsonValue *) { EXPECT_FALSE(numberText(v).empty()); }},
    };
    for (const auto &tie : ties) {
        SCOPED_TRACE(tie.tie);
        for (PB_INT i = 0; i < 5; i++) {
            Value v = read(first.get(), i);
            const Value other = read(second.get(), 0);
            tie.before(v.get(), other.get());
            EXPECT_EQ(packed(v.get()), firstItems[(size_t)i]);
        }
        expectAll();
        EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), values);
    }
    // Two holders: the first release is not the last.
    for (PB_INT i = 0; i < 5; i++) {
        Value v = read(first.get(), i);
        Value again = pb::retain(v.get());
        v = nullptr;
        EXPECT_EQ(read(first.get(), i).get(), again.get());
        EXPECT_EQ(packed(read(first.get(), (i + 1) % 5).get()), firstItems[(size_t)((i + 1) % 5)]);
        EXPECT_EQ(packed(again.get()), firstItems[(size_t)i]);
    }
    // One held while the others come and go, in this container and in the other.
    const Value held = read(first.get(), 2);
    for (int round = 0; round < 2; round++)
        for (PB_INT i = 0; i < 5; i++) {
            EXPECT_EQ(packed(read(first.get(), i).get()), firstItems[(size_t)i]);
            EXPECT_EQ(packed(read(second.get(), i % 2).get()), std::to_string(20 + i % 2));
            EXPECT_EQ(read(first.get(), 2).get(), held.get());
        }
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), values + 1);
    expectAll();
}

/* Reads a thread makes once its own clean-up of the JSON values has run (from a thread-local
   object's destructor that runs after it) give their elements and leave nothing behind: the
   leak check at exit and the counts see anything kept for a next read that never comes. */
const pbJsonValue *lateDocument = nullptr;
struct LateReader {
    std::vector<std::string> *seen = nullptr;
    ~LateReader()
    {
        if (!seen) return;
        auto *doc = const_cast<pbJsonValue *>(lateDocument);
        for (PB_INT c = 0; c < pbJsonValueArrayLength(doc); c++) {
            Value container = pb::adopt(pbJsonValueArrayAt(doc, c));
            for (PB_INT i = 0; i < pbJsonValueArrayLength(container.get()); i++)
                seen->push_back(packed(pb::adopt(pbJsonValueArrayAt(container.get(), i)).get()));
        }
        Value freed = decoded("[{\"a\":1,\"b\":[2]},{\"a\":3}]");
    }
};

TEST(JsonValueTest, ReadsAfterTheThreadsCleanUpLeaveNothing)
{
    const Value doc = decoded("[[1,2.5,-0],[\"x\",\"yz\"],[7]]");
    ASSERT_TRUE(doc);
    lateDocument = doc.get();
    const PB_INT values = pbSortObjects(&pb___sort_PB_JSON_VALUE);
    const PB_INT strings = pbSortObjects(&pb___sort_PB_STRING);
    std::vector<std::string> seen;
    std::thread([&] {
        // Made before the clean-up, so destroyed after it.
        static thread_local LateReader reader;
        reader.seen = &seen;
        EXPECT_EQ(packed(pb::adopt(pbJsonValueArrayAt(pb::adopt(pbJsonValueArrayAt(doc.get(), 0)).get(), 0)).get()), "1");
        Value freed = decoded("[{\"c\":1}]");
    }).join();
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2.5", "-0", "\"x\"", "\"yz\"", "7"}));
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), values);
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_STRING), strings);
}

/* A document of n objects {"n":i,"s":"..."}, every seventh string long enough to come from the
   allocator instead of the blocks decoded values are made in. */
std::string blockDocument(int n)
{
    std::string json = "[";
    for (int i = 0; i < n; i++)
        json += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) + ",\"s\":\"" +
                std::string(i % 7 ? 3 : 600, (char)('a' + i % 26)) + "\"}";
    return json + "]";
}

/* Decoded values share blocks of memory: each stays whole for as long as it is held, whichever
   goes first, and the count of live values comes back to where it was. */
TEST(JsonValueTest, DecodedValuesOutliveTheirDocument)
{
    const PB_INT before = pbSortObjects(&pb___sort_PB_JSON_VALUE);
    constexpr int kItems = 3000;  // several blocks
    Value doc = decoded(blockDocument(kItems));
    ASSERT_TRUE(doc);
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before + 3 * kItems + 1);
    std::vector<std::pair<int, Value>> items, strings;
    for (int i = 0; i < kItems; i += 97) items.emplace_back(i, pb::adopt(pbJsonValueArrayAt(doc.get(), i)));
    for (int i = 0; i < kItems; i += 89) {
        Value item = pb::adopt(pbJsonValueArrayAt(doc.get(), i));
        strings.emplace_back(i, pb::adopt(pbJsonValueObjectMember(item.get(), str("s").get())));
    }
    doc = nullptr;
    auto text = [](int i) { return std::string(i % 7 ? 3 : 600, (char)('a' + i % 26)); };
    for (const auto &[i, item] : items)
        EXPECT_EQ(packed(item.get()), "{\"n\":" + std::to_string(i) + ",\"s\":\"" + text(i) + "\"}");
    for (const auto &[i, string] : strings) EXPECT_EQ(packed(string.get()), "\"" + text(i) + "\"");
    items.clear();
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before + (PB_INT)strings.size());
    strings.clear();
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before);
    // A document that fails half-way gives back what it had made.
    EXPECT_FALSE(pbJsonDecodeResultIsSuccess(decode(blockDocument(kItems) + ",").get()));
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before);
}

/* Decoded strings are made beside their values with their text inline in the slots it needs, or
   for long texts when first asked for: each outlives its document and changes in place like any
   string, without writing past its memory into the next one. */
TEST(JsonValueTest, DecodedStringsOutliveTheirDocument)
{
    const PB_INT before = pbSortObjects(&pb___sort_PB_STRING);
    const int lengths[] = {0, 1, 5, 63, 64, 65, 300, 484, 485, 600};
    constexpr size_t n = std::size(lengths);
    std::string json = "[";
    for (size_t i = 0; i < n; i++) json += (i ? ",\"" : "\"") + std::string((size_t)lengths[i], (char)('a' + i)) + "\"";
    std::vector<pb::Ref<pbString>> texts;
    {
        Value doc = decoded(json + "]");
        ASSERT_TRUE(doc);
        for (size_t i = 0; i < n; i++)
            texts.push_back(pb::adopt(pbJsonValueString(pb::adopt(pbJsonValueArrayAt(doc.get(), (PB_INT)i)).get())));
    }
    auto expected = [&](size_t i, int extra = 0) {
        return std::u32string((size_t)lengths[i], (char32_t)('a' + i)) + std::u32string((size_t)extra, U'z');
    };
    for (size_t i = 0; i < n; i++) {
        // Out to the heap and back, then grown where the text is: the inline array takes it back
        // only where it has room for it.
        pbStringAppendCharRun(texts[i].ptr(), U'z', 100);
        pbStringDelTrailing(texts[i].ptr(), 100);
        pbStringAppendCharRun(texts[i].ptr(), U'z', 50);
        EXPECT_EQ(codePoints(texts[i].get()), expected(i, 50)) << lengths[i];
        for (size_t j = i + 1; j < n; j++) EXPECT_EQ(codePoints(texts[j].get()), expected(j)) << lengths[j];
    }
    for (size_t i = 0; i < n; i += 2) texts[i] = nullptr;
    for (size_t i = 1; i < n; i += 2) EXPECT_EQ(codePoints(texts[i].get()), expected(i, 50)) << lengths[i];
    texts.clear();
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_STRING), before);
}

/* The values of one document released on many threads at once, after the document. */
TEST(JsonValueConcurrencyTest, DecodedValuesFreedOnManyThreads)
{
    constexpr int kItems = 2000, kThreads = 8;
    for (int round = 0; round < 4; round++) {
        Value doc = decoded(blockDocument(kItems));
        ASSERT_TRUE(doc);
        const std::vector<int> wrong = readAndFreedOnThreads(std::move(doc), kThreads, [](pbJsonValue *item, PB_INT i) {
            Value n = pb::adopt(pbJsonValueObjectMember(item, str("n").get()));
            return pbJsonValueInt(n.get()) == i;
        });
        for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[(size_t)t], 0) << "thread " << t;
    }
}

/* Threads asking for the strings of one decoded document, each holding what it read, all get the
   same string of each value. */
TEST(JsonValueConcurrencyTest, DecodedStringsAreMadeOnce)
{
    std::string json = "[";
    for (int i = 0; i < 500; i++) json += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    Value doc = decoded(json + "]");
    ASSERT_TRUE(doc);
    constexpr int kThreads = 8;
    std::vector<std::vector<pbString *>> seen(kThreads);
    std::vector<std::vector<Value>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (PB_INT i = 0; i < 500; i++) {
                Value item = pb::adopt(pbJsonValueArrayAt(doc.get(), (t % 2) ? 499 - i : i));
                auto text = pb::adopt(pbJsonValueString(item.get()));
                seen[(size_t)t].push_back(text.get());
                held[(size_t)t].push_back(std::move(item));
            }
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++)
        for (PB_INT i = 0; i < 500; i++) {
            const PB_INT at = (t % 2) ? 499 - i : i;
            EXPECT_EQ(seen[(size_t)t][(size_t)i], seen[0][(size_t)at]) << "thread " << t << " item " << at;
        }
    EXPECT_EQ(codePoints(seen[0][42]), U"42");
}

/* Threads walking one decoded tree through the public reads at once, each holding what it read, all
   get the same names, values and strings. */
TEST(JsonValueConcurrencyTest, PublicReadsOfOneTreeAgree)
{
    std::string json = "[";
    for (int i = 0; i < 200; i++)
        json += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) + ",\"r\":" + std::to_string(i) +
                ".5},[\"" + std::to_string(i) + "\",\"x\"]";
    for (int round = 0; round < 4; round++) {
        Value doc = decoded(json + "]");
        ASSERT_TRUE(doc);
        constexpr int kThreads = 8;
        std::vector<std::vector<void *>> seen(kThreads);
        std::vector<std::vector<pb::Ref<pbObj>>> held(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] { seen[(size_t)t] = walkedObjects(doc.get(), &held[(size_t)t]); });
        for (auto &th : threads) th.join();
        for (int t = 1; t < kThreads; t++) EXPECT_EQ(seen[(size_t)t], seen[0]) << "thread " << t;
    }
}

/* Threads asking one decoded object for its dictionary and one decoded array for its vector all
   get the same one. */
TEST(JsonValueConcurrencyTest, DecodedContainersAreMadeOnce)
{
    for (int round = 0; round < 20; round++) {
        Value object = decoded("{\"a\":1,\"b\":[2],\"c\":{}}");
        Value array = decoded("[1,[2],{}]");
        ASSERT_TRUE(object && array);
        constexpr int kThreads = 8;
        std::vector<pbDict *> dicts(kThreads);
        std::vector<pbVector *> vectors(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                auto d = pb::adopt(pbJsonValueObjectMembersDict(object.get()));
                auto v = pb::adopt(pbJsonValueArrayVector(array.get()));
                dicts[(size_t)t] = d.get();
                vectors[(size_t)t] = v.get();
            });
        for (auto &th : threads) th.join();
        for (int t = 1; t < kThreads; t++) {
            EXPECT_EQ(dicts[(size_t)t], dicts[0]);
            EXPECT_EQ(vectors[(size_t)t], vectors[0]);
        }
        EXPECT_EQ(pbDictLength(dicts[0]), 3);
        EXPECT_EQ(pbVectorLength(vectors[0]), 3);
    }
}

TEST(JsonValueDeathTest, Misuse)
{
    const std::string file = "source/pb/json/pb_json_value";
    struct Case {
        void (*run)();
        const char *expression;
    } cases[] = {
        {[] { pbJsonValueCreateNumber(str("01").get()); }, "pbJsonValidateNumber( jsonNumber )"},
        {[] { pbJsonValueCreateNumber(str("1.").get()); }, "pbJsonValidateNumber( jsonNumber )"},
        {[] { pbJsonValueCreateNumber(str("+1").get()); }, "pbJsonValidateNumber( jsonNumber )"},
        {[] { pbJsonValueInt(number("1e5").get()); }, "val->valueIsInt"},
        {[] { pbJsonValueReal(number("1e5").get()); }, "val->valueIsReal"},
        {[] { pbJsonValueCreateReal(NAN); }, "!pbRealIsNan( value )"},
        {[] { pbJsonValueCreateReal(INFINITY); }, "pbRealIsFinite( value )"},
        {[] { pbJsonValueObjectMembersLength(pb::adopt(pbJsonValueCreateArray()).get()); },
         "val->type == PB_JSON_TYPE_OBJECT"},
        {[] { pbJsonValueArrayLength(pb::adopt(pbJsonValueCreateObject()).get()); }, "val->type == PB_JSON_TYPE_ARRAY"},
        {[] { pbJsonValueBool(pb::adopt(pbJsonValueCreateNull()).get()); },
         "val->type == PB_JSON_TYPE_FALSE || val->type == PB_JSON_TYPE_TRUE"},
        {[] { pbJsonValueObjectMemberNameAt(pb::adopt(pbJsonValueCreateObject()).get(), 0); },
         "idx >= 0 && idx < length"},
        {[] {
             auto arr = pb::adopt(pbJsonValueCreateArray());
             auto vec = pb::adopt(pbVectorCreate());
             pbVectorAppendObj(vec.ptr(), pbStringObj(str("x").get()));
             pbJsonValueArraySetVector(arr.ptr(), vec.get());
         },
         "pbVectorContainsOnly( vec, pbJsonValueSort() )"},
        {[] { pbJsonValueType(nullptr); }, "val"},
        {[] { pbJsonTypeToString(7); }, "PB_JSON_TYPE_OK( tp )"},
    };
    for (const Case &c : cases) {
        const std::string where = std::string(c.expression).find("PB_JSON_TYPE_OK") == 0 ? "source/pb/json/pb_json_type" : file;
        EXPECT_DEATH(c.run(), pbtest::abortReport(where, c.expression)) << c.expression;
    }
}

}  // namespace

}  // namespace pb_json_value_test

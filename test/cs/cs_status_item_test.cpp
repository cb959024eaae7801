/* Status items and item sets: values, compare, both store forms and Restore. */
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_items.h"
#include "cs_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_encoding.h"
#include "support/pb_test_support.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_type.h"

namespace cs_status_item_test {

using cstest::str;

namespace {

using Item = pb::Ref<csStatusItem>;
using Items = pb::Ref<struct csStatusItems>;
using Store = pb::Ref<pbStore>;

/* The JSON form without its layout (the test texts hold no tabs, newlines or '": '). */
std::string json(pbStore *store)
{
    auto buffer = pb::adopt(pbStoreEncodeHeaderless(store, PB_STORE_ENCODING_HEADERLESS_JSON));
    std::string out, text((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' || text[i] == '\t') continue;
        // Only a space right after a colon is layout: "value": "a b" becomes "value":"a b", with
        // the space inside the value kept.
        if (text[i] == ' ' && i > 0 && text[i - 1] == ':') continue;
        out += text[i];
    }
    return out;
}

pb::Ref<pbBuffer> bytes(const std::string &b)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(b.data(), (PB_INT)b.size()));
}

// A null type or value leaves that key out of the store, while "" writes an empty value; the
// restore cases depend on the difference.
Store storeOf(const char *type, const char *value)
{
    auto store = pb::adopt(pbStoreCreate());
    if (type) pbStoreSetValueCstr(store.ptr(), "type", -1, str(type).get());
    if (value) pbStoreSetValueCstr(store.ptr(), "value", -1, str(value).get());
    return store;
}

/* One item of each type. */
Items sample()
{
    auto sub = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(sub.ptr(), "k", -1, str("v").get());
    Items items = pb::adopt(csStatusItemsCreate());
    // The setters take the address of the reference, since changing a set can replace the object
    // behind it; SetsAreValues checks that.
    csStatusItemsSetItem(items.ptr(), str("csUp").get(), pb::adopt(csStatusItemCreateBool(PB_TRUE)).get());
    csStatusItemsSetItem(items.ptr(), str("count").get(), pb::adopt(csStatusItemCreateInt(-42)).get());
    csStatusItemsSetItem(items.ptr(), str("address").get(), pb::adopt(csStatusItemCreateString(str("::1").get())).get());
    csStatusItemsSetItem(items.ptr(), str("info").get(), pb::adopt(csStatusItemCreateStore(sub.get())).get());
    // The explicit length 3 is needed, as the literal starts with a zero byte and would otherwise
    // give an empty string.
    csStatusItemsSetItem(items.ptr(), str("raw").get(), pb::adopt(csStatusItemCreateBuffer(bytes(std::string("\x00\xFFz", 3)).get())).get());
    return items;
}

TEST(StatusItemTest, ValuesByType)
{
    // A non-zero bool is stored as 1, so 5 reads back as 1.
    Item b = pb::adopt(csStatusItemCreateBool(5));
    EXPECT_EQ(csStatusItemType(b.get()), CS_STATUS_ITEM_TYPE_BOOL);
    EXPECT_EQ(csStatusItemBoolValue(b.get()), 1);
    // Asking an item for a value of another type does not abort: the int getter gives PB_INT_MIN,
    // the bool getter 0 and the object getters null. A 0 from the bool getter can therefore also
    // mean that there is no bool, which the Has functions tell apart.
    EXPECT_EQ(csStatusItemIntValue(b.get()), PB_INT_MIN);
    EXPECT_TRUE(csStatusItemHasBoolValue(b.get()));
    EXPECT_FALSE(csStatusItemHasIntValue(b.get()));
    EXPECT_EQ(csStatusItemStringValue(b.get()), nullptr);
    Item i = pb::adopt(csStatusItemCreateInt(0));
    EXPECT_EQ(csStatusItemBoolValue(i.get()), 0);
    EXPECT_EQ(csStatusItemIntValue(i.get()), 0);
    Item s = pb::adopt(csStatusItemCreateString(str("x").get()));
    EXPECT_TRUE(csStatusItemHasStringValue(s.get()));
    EXPECT_EQ(cstest::text(pb::adopt(csStatusItemStringValue(s.get())).get()), "x");
    EXPECT_EQ(csStatusItemStoreValue(s.get()), nullptr);
    EXPECT_EQ(csStatusItemBufferValue(s.get()), nullptr);
    EXPECT_FALSE(csStatusItemHasStoreValue(s.get()));
    EXPECT_FALSE(csStatusItemHasBufferValue(s.get()));

    // Items of different types never compare equal; equal values do.
    Item f = pb::adopt(csStatusItemCreateBool(PB_FALSE));
    // False and 0 would be the same number, so only the type can make these two differ.
    EXPECT_FALSE(csStatusItemEquals(f.get(), i.get()));
    EXPECT_TRUE(csStatusItemEquals(pb::adopt(csStatusItemCreateInt(0)).get(), i.get()));
    EXPECT_TRUE(csStatusItemEquals(pb::adopt(csStatusItemCreateString(str("x").get())).get(), s.get()));
    EXPECT_LT(csStatusItemCompare(f.get(), b.get()), 0);
    // True comes before the int 0, although 1 is greater than 0: the type decides before the value
    // does.
    EXPECT_LT(csStatusItemCompare(b.get(), i.get()), 0);
}

TEST(StatusItemTest, StoreForms)
{
    // Each row is taken the whole way: item to store, store to JSON, and the store back to an item
    // that must equal the first. Bytes are kept as base64, so "ab" is stored as "YWI="; an empty
    // sub-store still appears, as {}.
    struct Case {
        Item item;
        std::string json;
    } cases[] = {
        {pb::adopt(csStatusItemCreateBool(PB_TRUE)), R"({"type":"CS_STATUS_ITEM_TYPE_BOOL","value":true})"},
        {pb::adopt(csStatusItemCreateInt(0)), R"({"type":"CS_STATUS_ITEM_TYPE_INT","value":0})"},
        {pb::adopt(csStatusItemCreateString(str("a b").get())), R"({"type":"CS_STATUS_ITEM_TYPE_STRING","value":"a b"})"},
        {pb::adopt(csStatusItemCreateStore(pb::adopt(pbStoreCreate()).get())),
         R"({"type":"CS_STATUS_ITEM_TYPE_STORE","value":{}})"},
        {pb::adopt(csStatusItemCreateBuffer(bytes("ab").get())), R"({"type":"CS_STATUS_ITEM_TYPE_BUFFER","value":"YWI="})"},
    };
    for (const Case &c : cases) {
        Store store = pb::adopt(csStatusItemStore(c.item.get()));
        EXPECT_EQ(json(store.get()), c.json);
        Item back = pb::adopt(csStatusItemRestore(store.get()));
        ASSERT_TRUE(back) << c.json;
        EXPECT_TRUE(csStatusItemEquals(back.get(), c.item.get())) << c.json;
    }
    Items items = pb::adopt(csStatusItemsCreate());
    csStatusItemsSetItem(items.ptr(), str("csUp").get(), cases[0].item.get());
    EXPECT_EQ(json(pb::adopt(csStatusItemsStore(items.get())).get()),
              R"({"csUp":{"type":"CS_STATUS_ITEM_TYPE_BOOL","value":true}})");
}

TEST(StatusItemTest, RestoreTakesOnlyWhatReads)
{
    // The type may be given by name, with blanks around it, or by number: "1" reads as
    // CS_STATUS_ITEM_TYPE_INT. Types end at 4, so "5" fails, as do an unknown name, a missing type
    // and a missing value. The value must fit its type as a whole: "12.5" is no int and "Y!I=" no
    // base64. An empty value is fine for a string.
    struct Case {
        const char *type, *value;
        bool restores;
        PB_INT type_;
    } cases[] = {
        {"CS_STATUS_ITEM_TYPE_INT", "12", true, 1},  {"1", "12", true, 1},
        {" CS_STATUS_ITEM_TYPE_INT ", "12", true, 1}, {"CS_STATUS_ITEM_TYPE_INT", "12.5", false, -1},
        {"CS_STATUS_ITEM_TYPE_INT", "x", false, -1}, {"CS_STATUS_ITEM_TYPE_BOOL", "true", true, 0},
        {"CS_STATUS_ITEM_TYPE_BOOL", "yes please", false, -1}, {"CS_STATUS_ITEM_TYPE_STRING", "", true, 2},
        {"CS_STATUS_ITEM_TYPE_STORE", "text", false, -1}, {"CS_STATUS_ITEM_TYPE_BUFFER", "YWI=", true, 4},
        {"CS_STATUS_ITEM_TYPE_BUFFER", "Y!I=", false, -1}, {"5", "1", false, -1},
        {"CS_STATUS_ITEM_TYPE_REAL", "1", false, -1}, {nullptr, "1", false, -1},
        {"CS_STATUS_ITEM_TYPE_STRING", nullptr, false, -1},
    };
    for (const Case &c : cases) {
        Item item = pb::adopt(csStatusItemRestore(storeOf(c.type, c.value).get()));
        EXPECT_EQ((bool)item, c.restores) << (c.type ? c.type : "-") << " " << (c.value ? c.value : "-");
        if (item) EXPECT_EQ(csStatusItemType(item.get()), c.type_);
    }
    // The rows check only the type; this one checks that the value survives when the type was
    // given as a number.
    Item twelve = pb::adopt(csStatusItemRestore(storeOf("1", "12").get()));
    EXPECT_EQ(csStatusItemIntValue(twelve.get()), 12);
    // A string item needs a value, not a sub-store.
    Store sub = storeOf("CS_STATUS_ITEM_TYPE_STRING", nullptr);
    pbStoreSetStoreCstr(sub.ptr(), "value", -1, pb::adopt(pbStoreCreate()).get());
    EXPECT_EQ(csStatusItemRestore(sub.get()), nullptr);
}

TEST(StatusItemTest, SetRestoreSkipsWhatIsNoItem)
{
    // Five good items get five additions, of which one is restored. "Capital" and "one_underscore"
    // fail the name rule, "plainValue" is a value where a sub-store is needed, and "broken" has a
    // good name but an int that does not read. "cs___Internal" passes in spite of its underscores,
    // which makes six. Skipped entries do not fail the rest.
    Store store = pb::adopt(csStatusItemsStore(sample().get()));
    Store bad = storeOf("CS_STATUS_ITEM_TYPE_INT", "1");
    pbStoreSetStoreCstr(store.ptr(), "Capital", -1, bad.get());
    pbStoreSetStoreCstr(store.ptr(), "one_underscore", -1, bad.get());
    pbStoreSetValueCstr(store.ptr(), "plainValue", -1, str("1").get());
    pbStoreSetStoreCstr(store.ptr(), "broken", -1, storeOf("CS_STATUS_ITEM_TYPE_INT", "x").get());
    pbStoreSetStoreCstr(store.ptr(), "cs___Internal", -1, bad.get());
    Items items = pb::adopt(csStatusItemsRestore(store.get()));
    EXPECT_EQ(csStatusItemsLength(items.get()), 6);
    EXPECT_TRUE(csStatusItemsHasItemCstr(items.get(), "cs___Internal", -1));
    EXPECT_FALSE(csStatusItemsHasItemCstr(items.get(), "broken", -1));
    // With the sixth item gone the set must equal the sample, which shows that the original five
    // came through unchanged.
    csStatusItemsDelItem(items.ptr(), str("cs___Internal").get());
    EXPECT_EQ(csStatusItemsCompare(items.get(), sample().get()), 0);
}

/* Sets of all five types through the store and its standard text, both ways. Random sets are sized
   to run in well under a second under the sanitizers; raise kRounds to sweep more. */
TEST(StatusItemTest, RandomSetsRoundTripThroughStoreText)
{
    constexpr int kRounds = 200;
    // The fixed seed makes each run draw the same sets, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937_64 rng(36);
    for (int round = 0; round < kRounds; round++) {
        Items items = round == 0 ? sample() : pb::adopt(csStatusItemsCreate());
        // The limit is drawn anew before each pass, so the loop adds between none and five items.
        // Every draw shifts the sequence, so adding or removing one changes what the later sets
        // hold.
        for (int k = 0; k < (int)(rng() % 6); k++) {
            const std::string name = "item" + std::to_string(rng() % 8);
            std::string b;
            // Up to eight bytes of any value, zero included, which is why the string case below
            // passes a length and does not rely on a terminator.
            for (size_t n = rng() % 9; n > 0; n--) b += char(rng());
            Item item;
            switch (rng() % 5) {
            case 0: item = pb::adopt(csStatusItemCreateBool(rng() & 1)); break;
            case 1: item = pb::adopt(csStatusItemCreateInt((PB_INT)rng())); break;
            case 2: item = pb::adopt(csStatusItemCreateString(pb::adopt(pbStringCreateFromCstr(b.data(), (PB_INT)b.size())).get())); break;
            case 3: item = pb::adopt(csStatusItemCreateStore(storeOf("k", b.size() % 2 ? "v" : nullptr).get())); break;
            default: item = pb::adopt(csStatusItemCreateBuffer(bytes(b).get()));
            }
            csStatusItemsSetItem(items.ptr(), str(name.c_str()).get(), item.get());
        }
        Store store = pb::adopt(csStatusItemsStore(items.get()));
        auto text = pb::adopt(pbStoreEncodeHeaderless(store.get(), PB_STORE_ENCODING_HEADERLESS_STANDARD));
        auto result = pb::adopt(pbStoreDecodeHeaderless(text.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
        ASSERT_TRUE(pbStoreDecodeResultIsSuccess(result.get())) << round;
        Store decoded = pb::adopt(pbStoreDecodeResultStore(result.get()));
        Items back = pb::adopt(csStatusItemsRestore(decoded.get()));
        // Decoded stores carry their text location, which takes part in the store compare: the sets
        // are compared by their store forms.
        ASSERT_EQ(csStatusItemsLength(back.get()), csStatusItemsLength(items.get())) << round;
        ASSERT_EQ(json(pb::adopt(csStatusItemsStore(back.get())).get()), json(store.get())) << round;
    }
}

TEST(StatusItemTest, BufferValuesEqualPythonBase64)
{
    std::string script = "import base64\nfor h in [";
    // The lengths 0, 1, 2, 3, 4 and 16 cover each remainder modulo 3, on which base64 padding
    // depends: "f" gets two =, "fo" one, "foo" none. The sample with a zero byte needs its length
    // spelled out.
    const std::string samples[] = {"", "f", "fo", "foo", std::string("\x00\xFF\xFE\x80", 4), "any carnal pleas"};
    for (const std::string &s : samples) {
        std::string hex;
        // High digit first: 0xFE adds "f", then "e". The loop variable has to be unsigned, as a
        // negative char would index before the digits.
        for (unsigned char c : s) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        script += "'" + hex + "',";
    }
    script += "]:\n    print(base64.b64encode(bytes.fromhex(h)).decode())\n";
    std::string out;
    bool ok = false;
    ASSERT_TRUE(pbtest::runPython(script, &out, &ok));
    ASSERT_TRUE(ok) << out;
    std::string expected;
    for (const std::string &s : samples) {
        Store store = pb::adopt(csStatusItemStore(pb::adopt(csStatusItemCreateBuffer(bytes(s).get())).get()));
        // The script's print ends each line with a newline, so one is added here too. The empty
        // buffer must give an empty value and not null, for which cstest::text would return
        // "(null)".
        expected += cstest::text(pb::adopt(pbStoreValueCstr(store.get(), "value", -1)).get()) + "\n";
        Item back = pb::adopt(csStatusItemRestore(store.get()));
        auto buffer = pb::adopt(csStatusItemBufferValue(back.get()));
        EXPECT_EQ(std::string((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get())), s);
    }
    EXPECT_EQ(out, expected);
}

TEST(StatusItemTest, SetsAreValues)
{
    Items items = sample();
    // This copies the reference, not the set: both names hold one object until the first change,
    // which then gives items a set of its own and leaves shared as it was.
    Items shared = items;
    csStatusItemsSetItem(items.ptr(), str("count").get(), pb::adopt(csStatusItemCreateInt(1)).get());
    csStatusItemsDelItem(items.ptr(), str("raw").get());
    EXPECT_NE(items.get(), shared.get());
    EXPECT_EQ(csStatusItemsLength(shared.get()), 5);
    EXPECT_EQ(csStatusItemIntValue(pb::adopt(csStatusItemsItemCstr(shared.get(), "count", -1)).get()), -42);
    EXPECT_EQ(csStatusItemsLength(items.get()), 4);
    // Positions follow the order of the names, not of insertion: csUp went in first, yet address
    // is at 0 and count at 1.
    EXPECT_EQ(cstest::text(pb::adopt(csStatusItemsNameAt(items.get(), 0)).get()), "address");
    EXPECT_EQ(csStatusItemsItem(pb::adopt(csStatusItemsCreate()).get(), str("csUp").get()), nullptr);
    const PB_CHAR wide[] = {'c', 's', 'U', 'p'};
    EXPECT_TRUE(csStatusItemsHasItemWcstr(items.get(), wide, 4));
    EXPECT_TRUE(csStatusItemBoolValue(pb::adopt(csStatusItemsItemWcstr(items.get(), wide, 4)).get()));
    EXPECT_EQ(csStatusItemIntValue(pb::adopt(csStatusItemsItemAt(items.get(), 1)).get()), 1);
}

TEST(StatusItemTest, PropertyValuesMatchTheType)
{
    Items items = sample();
    const std::pair<const char *, PB_INT> kinds[] = {{"csUp", TR_PROPERTY_VALUE_TYPE_BOOL},
                                                     {"count", TR_PROPERTY_VALUE_TYPE_INT},
                                                     {"address", TR_PROPERTY_VALUE_TYPE_STRING},
                                                     {"info", TR_PROPERTY_VALUE_TYPE_STORE},
                                                     {"raw", TR_PROPERTY_VALUE_TYPE_BUFFER}};
    for (const auto &[name, type] : kinds) {
        auto value = pb::adopt(csStatusItemToTrPropertyValue(pb::adopt(csStatusItemsItemCstr(items.get(), name, -1)).get()));
        EXPECT_EQ(trPropertyValueType(value.get()), type) << name;
    }
    // The loop compares types only; this checks that the number itself is carried over.
    EXPECT_EQ(trPropertyValueInt(pb::adopt(csStatusItemToTrPropertyValue(
                                               pb::adopt(csStatusItemsItemCstr(items.get(), "count", -1)).get()))
                                     .get()),
              -42);
}

TEST(StatusItemTest, TypeNames)
{
    EXPECT_EQ(cstest::text(pb::adopt(csStatusItemTypeToString(CS_STATUS_ITEM_TYPE_BUFFER)).get()),
              "CS_STATUS_ITEM_TYPE_BUFFER");
    // Types are numbered from bool as 0 to buffer as 4, with store as 3. Names match with their
    // case: the lower-case spelling gives -1.
    EXPECT_EQ(csStatusItemTypeFromString(str("CS_STATUS_ITEM_TYPE_STORE").get()), 3);
    EXPECT_EQ(csStatusItemTypeFromString(str("cs_status_item_type_store").get()), -1);
}

TEST(StatusItemDeathTest, MisuseAborts)
{
    Items items = sample();
    const std::string item = "source/cs/status/cs_status_item", set = "source/cs/status/cs_status_items";
    // Each row names the source file and the expression that the abort report must show. A bad
    // name aborts in the set functions, lookups included, whereas csStatusItemsRestore skips it:
    // "cs_up" has an underscore, "CsUp" a leading capital, and "" no character at all.
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {item, "value", [] { csStatusItemCreateString(nullptr); }},
        {item, "value", [] { csStatusItemCreateStore(nullptr); }},
        {item, "value", [] { csStatusItemCreateBuffer(nullptr); }},
        {"source/cs/status/cs_status_item_type", "CS_STATUS_ITEM_TYPE_OK( type )", [] { csStatusItemTypeToString(5); }},
        {"source/cs/status/cs_status_item_type", "pbs", [] { csStatusItemTypeFromString(nullptr); }},
        {set, "pbNameCamelCaseOk( name, PB_TRUE )", [&] { csStatusItemsItem(items.get(), str("cs_up").get()); }},
        {set, "pbNameCamelCaseOk( name, PB_TRUE )", [&] { csStatusItemsHasItemCstr(items.get(), "CsUp", -1); }},
        {set, "pbNameCamelCaseOk( name, PB_TRUE )",
         [&] { csStatusItemsSetItem(items.ptr(), str("").get(), pb::adopt(csStatusItemCreateInt(1)).get()); }},
        {set, "item", [&] { csStatusItemsSetItem(items.ptr(), str("x").get(), nullptr); }},
        {set, "store", [] { csStatusItemsRestore(nullptr); }},
    };
    // EXPECT_DEATH runs the call in a child process, so what a row does to items is not seen by
    // the next row.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace cs_status_item_test

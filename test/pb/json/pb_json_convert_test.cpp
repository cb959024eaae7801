/*
 * Checks conversion between stores and JSON values in both directions, by hand-written cases and
 * by random trees. The checks compare text: dump writes a store with its value kinds and array
 * hints, fromStore writes the JSON made from a store, and toStore goes from JSON text to a store.
 * Where a round trip is tested, the store that comes back is dumped and compared with a literal or
 * with the dump of the original. The random tests share one generator and differ in the route:
 * plain JSON text, or the store's own file encoding with a header.
 */
#include <algorithm>
#include <random>
#include <string>

#include "json_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_store_value_private.h"
#include "pb/json/pb_json_convert.h"

namespace pb_json_convert_test {

namespace {

using namespace jsontest;
using Store = pb::Ref<pbStore>;

/* {address=kind:text,...} for stores, [kind:text,...] for arrays (kinds n b i r p), with the
   array hints as A (managed) or a. */
std::string dump(pbStore *store)
{
    const PB_INT hints = pbStoreHints(store);
    const bool array = hints & PB_STORE_HINT_ARRAY;
    std::string out = array ? ((hints & PB_STORE_HINT_ARRAY_MANAGED) ? "A[" : "a[") : "{";
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (i) out += ",";
        // Arrays print no addresses, so a gap in an array's numbering does not show in the dump.
        if (!array) out += pbtest::utf8(pb::adopt(pbStoreAddressAt(store, i)).get()) + "=";
        // The member is borrowed from the store, unlike the address above, which is adopted and
        // released here.
        pbObj *member = pb___StoreMemberAt(store, i);
        if (member->sort == pbStoreSort()) {
            out += dump((pbStore *)member);
            continue;
        }
        auto *v = (pb___StoreVal *)member;
        const PB_INT h = pb___StoreValueHints(v);
        // The first hint that matches names the kind, and p is what remains when none of the four
        // is set.
        out += h & PB___STORE_VALUE_HINT_NULL ? "n:" : h & PB___STORE_VALUE_HINT_BOOL ? "b:"
             : h & PB___STORE_VALUE_HINT_INT  ? "i:" : h & PB___STORE_VALUE_HINT_REAL ? "r:" : "p:";
        out += pbtest::utf8(pb::adopt(pb___StoreValueValue(v)).get());
    }
    return out + (array ? "]" : "}");
}

Store toStore(const std::string &json) { return pb::adopt(pbJsonConvertToStore(decoded(json).get())); }
std::string fromStore(pbStore *store) { return packed(pb::adopt(pbJsonConvertFromStore(store)).get()); }

// The key b is set before a, yet a comes first in the text, so the expected strings follow name
// order and not the order of the calls.
TEST(JsonConvertTest, StoreToJsonAndBack)
{
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(store.ptr(), "b", -1, 1);
    pbStoreSetValueCstr(store.ptr(), "a", -1, str("x").get());
    EXPECT_EQ(fromStore(store.get()), "{\"a\":\"x\",\"b\":1}");
    auto back = pb::adopt(pbJsonConvertToStore(pb::adopt(pbJsonConvertFromStore(store.get())).get()));
    EXPECT_EQ(dump(back.get()), "{a=p:x,b=i:1}");
    EXPECT_EQ(dump(back.get()), dump(store.get()));

    auto values = pb::adopt(pbStoreCreate());
    // Text that looks like a number but has no hint is written with quotes, so it comes back as
    // p:42 and not as i:42.
    pbStoreSetValueCstr(values.ptr(), "plain", -1, str("42").get());
    pbStoreSetValueNullCstr(values.ptr(), "null", -1);
    pbStoreSetValueBoolCstr(values.ptr(), "bool", -1, PB_TRUE);
    pbStoreSetValueRealCstr(values.ptr(), "real", -1, 1.5);
    // An int hint on text that is no number: the value goes out as the string "abc" and returns as
    // plain text with the hint lost. That is why the result is compared with a literal and not
    // with the dump of the original.
    pb::Ref<pb___StoreVal> badInt = pb::adopt(pb___StoreValueCreateWithHints(str("abc").get(), PB___STORE_VALUE_HINT_INT));
    pb___StoreSetValue(values.ptr(), str("badInt").get(), badInt.get());
    EXPECT_EQ(fromStore(values.get()), "{\"badInt\":\"abc\",\"bool\":true,\"null\":null,\"plain\":\"42\",\"real\":1.500000}");
    back = pb::adopt(pbJsonConvertToStore(pb::adopt(pbJsonConvertFromStore(values.get())).get()));
    EXPECT_EQ(dump(back.get()), "{badInt=p:abc,bool=b:true,null=n:,plain=p:42,real=r:1.500000}");
}

TEST(JsonConvertTest, JsonToStore)
{
    // The kind follows how the number is written: 12 is an int, 1.50 a real, 1e5 stays plain text,
    // and twenty nines, too large for 64 bits, become a real. Four hundred nines exceed the range
    // of a double and give INF. Members whose names cannot be store addresses (empty, or with a
    // space, a slash or an é) are dropped without an error.
    struct Case {
        std::string json, store;
    } cases[] = {
        {"{\"n\":1.50,\"e\":1e5,\"i\":12,\"m\":-0,\"big\":99999999999999999999}",
         "{big=r:100000000000000000000.000000,e=p:1e5,i=i:12,m=i:0,n=r:1.500000}"},
        {"{\"\":1,\"a b\":2,\"a/b\":3,\"ok.-_9\":4,\"\xC3\xA9\":5}", "{ok.-_9=i:4}"},
        {"[[1,[]],{},[{}]]", "A[A[i:1,A[]],{},A[{}]]"},
        {"{}", "{}"},
        {"[]", "A[]"},
        {"[null,true,false,\"s\"]", "A[n:,b:true,b:false,p:s]"},
        {"[" + std::string(400, '9') + "]", "A[r:INF]"},
        {"[-0.0,0.0,-0.5,-0.0000001]", "A[r:-0.000000,r:0.000000,r:-0.500000,r:-0.000000]"},  // zero keeps its sign
    };
    for (const Case &c : cases) EXPECT_EQ(dump(toStore(c.json).get()), c.store) << c.json;
    // The empty array is the shared one.
    EXPECT_EQ(toStore("[]").get(), pb::adopt(pbStoreCreateArray()).get());
}

// JSON arrays hold positions only. The addresses 0 and 2 become two adjacent elements, and on
// return c has the address 1 in a managed array.
TEST(JsonConvertTest, UnmanagedArraysComeBackManaged)
{
    auto store = pb::adopt(pbStoreCreateWithHints(PB_STORE_HINT_ARRAY));
    pbStoreSetValueCstr(store.ptr(), "0", -1, str("a").get());
    pbStoreSetValueCstr(store.ptr(), "2", -1, str("c").get());
    EXPECT_EQ(dump(store.get()), "a[p:a,p:c]");
    EXPECT_EQ(fromStore(store.get()), "[\"a\",\"c\"]");
    auto back = pb::adopt(pbJsonConvertToStore(pb::adopt(pbJsonConvertFromStore(store.get())).get()));
    EXPECT_EQ(dump(back.get()), "A[p:a,p:c]");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreAddressAt(back.get(), 1)).get()), "1");
}

TEST(JsonConvertTest, Locations)
{
    auto val = decoded("{\"a\": [1, {}], \"b\": true}", PB___JSON_FLAG_LOCATIONS);
    auto store = pb::adopt(pbJsonConvertToStore(val.get()));
    // Gives -1 for a missing location, so that a lost one fails the comparison instead of passing
    // null on.
    auto column = [](pbLocation *loc) { return loc ? pbLocationColumn(loc) : -1; };
    EXPECT_EQ(column(pb::adopt(pbStoreLocation(store.get())).get()), 1);
    auto array = pb::adopt(pbStoreStoreCstr(store.get(), "a", -1));
    EXPECT_EQ(column(pb::adopt(pbStoreLocation(array.get())).get()), 7);
    // The cast holds because element 0 is the number 1, a value and not a sub-store. The pointer
    // is borrowed, so array must outlive it.
    auto one = (pb___StoreVal *)pb___StoreMemberAt(array.get(), 0);
    EXPECT_EQ(column(pb::adopt(pb___StoreValueLocation(one)).get()), 8);
    auto empty = pb::adopt(pbStoreStoreAt(array.get(), 1));
    EXPECT_EQ(column(pb::adopt(pbStoreLocation(empty.get())).get()), 11);
    auto truth = (pb___StoreVal *)pb___StoreMemberAt(store.get(), 1);
    EXPECT_EQ(column(pb::adopt(pb___StoreValueLocation(truth)).get()), 21);
    // The shared true of the store is not changed.
    EXPECT_FALSE(pb___StoreValueHasLocation(pb::adopt(pb___StoreValueCreateBool(PB_TRUE)).get()));
    // And back to JSON with the locations.
    auto again = pb::adopt(pbJsonConvertFromStore(store.get()));
    auto b = pb::adopt(pbJsonValueObjectMember(again.get(), str("b").get()));
    EXPECT_EQ(column(pb::adopt(pbJsonValueLocation(b.get())).get()), 21);
    EXPECT_EQ(column(pb::adopt(pbJsonValueLocation(again.get())).get()), 1);
}

/* A random store: values of every hint, sub-stores and arrays, up to `levels` deep. */
Store randomStore(std::mt19937_64 &rng, int levels, bool array)
{
    // The empty array is a shared object, so additions go through store.ptr(), the address of the
    // reference, and not through the store itself.
    auto store = pb::adopt(array ? pbStoreCreateArray() : pbStoreCreate());
    // Above the last level there is at least one member, because the first one has to carry the
    // depth; the last level may be empty.
    const int n = levels > 1 ? 1 + (int)(rng() % 3) : (int)(rng() % 4);
    for (int i = 0; i < n; i++) {
        const std::string address = "k" + std::to_string(rng() % 50);
        auto set = [&](auto setter) {
            if (array) setter((PB_INT)pbStoreLength(store.get()));
            else setter((PB_INT)-1);
        };
        (void)set;
        // Kinds 6 and 7 are sub-stores. The first member is forced to be one while levels remain,
        // and at the last level only 0 to 5 can be drawn, which ends the recursion.
        const int kind = levels > 1 && i == 0 ? 6 + (int)(rng() % 2) : (int)(rng() % (levels > 1 ? 8 : 6));
        pb::Ref<pbObj> member;
        switch (kind) {
        case 0: member = pb::adopt((pbObj *)pb___StoreValueCreateNull()); break;
        case 1: member = pb::adopt((pbObj *)pb___StoreValueCreateBool(rng() % 2)); break;
        case 2: member = pb::adopt((pbObj *)pb___StoreValueCreateInt((PB_INT)rng())); break;
        case 3: member = pb::adopt((pbObj *)pb___StoreValueCreateReal((double)(int64_t)rng() / 1e6)); break;
        // Non-ASCII letters and a quotation mark, so that both UTF-8 and escaping are exercised.
        case 4: member = pb::adopt((pbObj *)pb___StoreValueCreate(str("t\xC3\xA9xt \"" + std::to_string(rng() % 1000)).get())); break;
        // One control character from 1 to 31, which JSON text can hold only as an escape.
        case 5: member = pb::adopt((pbObj *)pb___StoreValueCreate(str(std::string(1, (char)(1 + rng() % 31))).get())); break;
        // Only the first member goes on to the full depth; its siblings get at most two levels.
        // With up to three members per store, a tree of 100 levels would otherwise grow
        // exponentially. The release hands the reference over to adopt, so it is counted once.
        default: member = pb::adopt((pbObj *)randomStore(rng, i == 0 ? levels - 1 : std::min(levels - 1, 2), kind == 7).release());
        }
        if (member.get()->sort == pbStoreSort()) {
            if (array) pbStoreAppendStore(store.ptr(), (pbStore *)member.get());
            else pbStoreSetStoreCstr(store.ptr(), address.c_str(), -1, (pbStore *)member.get());
        } else {
            if (array) pb___StoreAppendValue(store.ptr(), (pb___StoreVal *)member.get());
            else pb___StoreSetValue(store.ptr(), str(address).get(), (pb___StoreVal *)member.get());
        }
    }
    return store;
}

/* Stores up to 100 levels go to JSON text and back: the same tree, arrays managed. */
TEST(JsonConvertTest, RandomStoresRoundTrip)
{
    // The fixed seed repeats the same stores on each run, so the round number in a failure is
    // enough to find the store again.
    std::mt19937_64 rng(1922);
    for (int round = 0; round < 200; round++) {
        // The first ten rounds ask for the full 100 levels, the others for 1 to 20.
        const int levels = round < 10 ? 100 : 1 + (int)(rng() % 20);
        auto store = randomStore(rng, levels, rng() % 4 == 0);
        auto buf = pb::adopt(pbJsonEncode(pb::adopt(pbJsonConvertFromStore(store.get())).get()));
        // A scalar counts as a level of its own, so a value inside the hundredth nested store
        // needs a maximum of 101.
        auto opt = options(0, 101);
        auto result = pb::adopt(pbJsonDecodeWithOptions(buf.get(), opt.get(), nullptr));
        auto val = value(result.get());
        ASSERT_TRUE(val) << round << " " << outcome(result.get()) << " levels " << levels;
        auto back = pb::adopt(pbJsonConvertToStore(val.get()));
        ASSERT_EQ(dump(back.get()), dump(store.get())) << round;
    }
}

/* Through the store's own JSON file encoding, with header. */
TEST(JsonConvertTest, RandomStoresRoundTripThroughStoreFiles)
{
    std::mt19937_64 rng(2088);
    // One header serves every round; it selects JSON as the encoding.
    auto record = pb::adopt(pbStoreHeaderCreate(str("CS_TEST").get()));
    pbStoreHeaderSetEncoding(record.ptr(), PB_STORE_ENCODING_JSON);
    for (int round = 0; round < 100; round++) {
        const int levels = round < 10 ? 100 : 1 + (int)(rng() % 20);
        auto store = randomStore(rng, levels, rng() % 4 == 0);
        auto buf = pb::adopt(pbStoreEncode(store.get(), record.get()));
        ASSERT_TRUE(buf) << round;
        // Decoding gets the buffer without the header record used to encode it, so what it needs
        // to know must be in the bytes.
        auto back = pb::adopt(pbStoreTryDecode(buf.get(), nullptr, nullptr));
        ASSERT_TRUE(back) << round;
        ASSERT_EQ(dump(back.get()), dump(store.get())) << round;
    }
}

// EXPECT_DEATH runs each call in a child process, so the abort does not end the test run. The
// expected report contains the source path and the text of the failed condition, so rewording
// either assertion means changing it here too. The first call passes a number, which is neither
// object nor array.
TEST(JsonConvertDeathTest, Misuse)
{
    EXPECT_DEATH(pbJsonConvertToStore(pb::adopt(pbJsonValueCreateInt(1)).get()),
                 pbtest::abortReport("source/pb/json/pb_json_convert",
                                     "pbJsonValueIsObject( value ) || pbJsonValueIsArray( value )"));
    EXPECT_DEATH(pbJsonConvertFromStore(nullptr), pbtest::abortReport("source/pb/json/pb_json_convert", "store"));
}

}  // namespace

}  // namespace pb_json_convert_test

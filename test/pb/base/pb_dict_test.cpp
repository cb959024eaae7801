/*
 * The tests check a copy-on-write dictionary, kept as one array of pairs in ascending key order,
 * against independent references: expected text and storage figures, searches that use the object
 * compare alone, and std::map models given the same edits. Editing calls take d.ptr(), the address
 * of the caller's reference, because they may put another dictionary there; d.get() must be read
 * again afterwards. Deleting the last pair leads to one shared empty dictionary, which is why
 * pointers are compared with emptyDict(). Several tests read the array directly through the
 * private headers. The random tests use fixed seeds, so a failing run repeats.
 */
#include "pb/base/pb_dict.h"
#include "pb/base/pb_dict_private.h"
#include "pb/base/pb_string_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "pb/base/pb_boxed_bool.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_null.h"
#include "pb/base/pb_boxed_real.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"

namespace pb_dict_test {

namespace {

using pbtest::str;
using pbtest::text;
using Dict = pb::Ref<pbDict>;
using Vec = pb::Ref<pbVector>;
using Obj = pb::Ref<pbObj>;

/* Keys that count the compares made on them and check that the stored key comes first. */
struct CountedKey {
    // Must stay the first member: the compare function and countedKey() cast between pbObj and
    // CountedKey pointers.
    pbObj obj;
    PB_INT value;
    // True for keys meant to go into a dictionary, false for those only looked up.
    bool stored;
};
// A running total that a test sets to 0 before the work it wants to measure.
PB_INT compares = 0;
// Latches: one compare in the wrong order sets it, and it stays set until a test clears it.
bool probeFirst = false;
PB_INT countedCompare(pbObj *a, pbObj *b)
{
    compares++;
    // Accepts only a stored key on the left and a probe on the right. Two stored keys also set the
    // flag, as happens while a dictionary is being filled, so it says something only about
    // lookups.
    if (!((CountedKey *)a)->stored || ((CountedKey *)b)->stored) probeFirst = true;
    PB_INT x = ((CountedKey *)a)->value, y = ((CountedKey *)b)->value;
    return x < y ? -1 : x > y ? 1 : 0;
}
// Apart from the header only the name and the compare function are filled in; the remaining
// entries are null or zero.
pbSort countedSort = {PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_SORT), nullptr, "PBTEST_COUNTED_KEY", nullptr,
                      countedCompare, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
Obj countedKey(PB_INT value, bool stored)
{
    // Asks for room for the whole CountedKey, not just the object header, and then fills in the
    // fields behind it. adopt() takes over the reference that creation returned.
    auto *k = (CountedKey *)pb___ObjCreate(sizeof(CountedKey), &countedSort);
    k->value = value;
    k->stored = stored;
    return pb::adopt(&k->obj);
}

class DictTest : public pbtest::LiveObjectsTest {
protected:
    DictTest()
        : LiveObjectsTest({pbDictSort(), pbVectorSort(), pbStringSort(), pbBoxedIntSort(), pbBoxedRealSort(), &countedSort})
    {
    }
};

// Gives the same object on each call, so a test may compare d.get() with the pointer of a
// temporary.
Dict emptyDict() { return pb::adopt(pbDictCreate()); }

// A snapshot of how a dictionary holds its pairs, compared as a whole so that a mismatch prints
// all the figures through the operator below.
struct Storage {
    PB_INT length, alloc;
    bool inlined;
    // The separately allocated room counted in pairs; the tables expect 0 while the pairs are
    // inline.
    PB_INT reportedPairs;
    bool operator==(const Storage &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Storage &s)
{
    return os << "{length " << s.length << ", alloc " << s.alloc << (s.inlined ? ", inline" : ", separate")
              << ", reported pairs " << s.reportedPairs << "}";
}
Storage storage(pbDict *d)
{
    // The pairs are inline exactly when items points at the dictionary's own inlineItems array.
    return {d->length, d->alloc, d->items == d->inlineItems,
            pb___ObjDbgAllocationSize(&d->obj) / (PB_INT)sizeof(pb___DictPair)};
}

// The zero padding makes text order equal number order: k0009 sorts before k0010, while k9 would
// sort after k10. The models and index checks rely on this.
std::string key(int i)
{
    char buf[16];
    snprintf(buf, sizeof buf, "k%04d", i);
    return buf;
}

/* Keys k0000 .. and values v0 .. set in ascending order. */
Dict dictOf(int from, int count)
{
    Dict d = emptyDict();
    for (int i = from; i < from + count; i++)
        pbDictSetObjKey(d.ptr(), str(key(i)).obj(), str("v" + std::to_string(i)).obj());
    return d;
}

TEST_F(DictTest, GrowthAndCompaction)
{
    Dict d = emptyDict();
    // The figures fit the larger of the new length plus 32 and one and a half times the old room.
    // Pair 33 gives 33 + 32 = 65, pair 66 gives 66 + 32 = 98 against 97, and pair 99 gives 98 * 3
    // / 2 = 147 against 131.
    std::map<int, Storage> grown = {
        {1, {1, 32, true, 0}}, {32, {32, 32, true, 0}}, {33, {33, 65, false, 65}},
        {65, {65, 65, false, 65}}, {66, {66, 98, false, 98}}, {98, {98, 98, false, 98}},
        {99, {99, 147, false, 147}}, {100, {100, 147, false, 147}},
    };
    for (int i = 1; i <= 100; i++) {
        pbDictSetObjKey(d.ptr(), str(key(i)).obj(), str("v").obj());
        if (grown.count(i)) {
            EXPECT_EQ(storage(d.get()), grown[i]) << "after " << i << " pairs";
        }
    }
    // Growth by 32 slots, or by half when that is more; compaction once more than 64 slots are free:
    // exact size, then back to the inline room.
    std::map<int, Storage> shrunk = {
        {83, {83, 147, false, 147}}, {82, {82, 82, false, 82}}, {18, {18, 82, false, 82}},
        {17, {17, 32, true, 0}},    {1, {1, 32, true, 0}},
    };
    // left is the length after the deletion. Odd values delete the first pair and even ones the
    // last, so both ends are exercised. At 83 pairs 147 - 83 = 64 slots are free and nothing
    // moves; at 82 there are 65 and the array shrinks to 82. The same step from 18 to 17 pairs
    // returns to the inline array.
    for (int left = 99; left >= 1; left--) {
        pbDictDelAt(d.ptr(), left % 2 ? 0 : pbDictLength(d.get()) - 1);
        if (shrunk.count(left)) {
            EXPECT_EQ(storage(d.get()), shrunk[left]) << "with " << left << " pairs left";
        }
    }
    // Deleting the last pair does not leave a private dictionary of length 0: the reference now
    // points to the shared empty one.
    pbDictDelAt(d.ptr(), 0);
    EXPECT_EQ(d.get(), emptyDict().get());

    Dict big = dictOf(0, 40);
    // A copy gets room for its own length plus 32, here 40 + 32 = 72, whatever room the source
    // had. With 32 pairs the copy fits inline.
    EXPECT_EQ(storage(pb::adopt(pbDictCreateFrom(big.get())).get()), (Storage{40, 72, false, 72}));
    EXPECT_EQ(storage(pb::adopt(pbDictCreateFrom(dictOf(0, 32).get())).get()), (Storage{32, 32, true, 0}));
}

TEST_F(DictTest, LookupBisectsWithTheStoredKeyFirst)
{
    Dict d = emptyDict();
    compares = 0;
    probeFirst = false;
    for (int i = 0; i < 1000; i++) pbDictSetObjKey(d.ptr(), countedKey(2 * i, true).get(), countedKey(i, true).get());
    // Keys arrive in ascending order, and two compares per key on average must do. Bisecting for
    // each insertion would take about ten once the dictionary is large.
    EXPECT_LE(compares, 2 * 1000);
    // Filling compares stored keys with each other, which sets the flag, so it is cleared before
    // the lookups.
    probeFirst = false;
    // The stored keys are the even numbers 0 to 1998. The probes cover each of them, each gap
    // between them and both outsides: 500 is found at 250, while 501, -1 and 2000 give -1.
    for (int probe = -1; probe <= 2000; probe++) {
        compares = 0;
        Obj k = countedKey(probe, false);
        PB_INT at = pbDictIndexOfObjKey(d.get(), k.get());
        EXPECT_EQ(at, probe >= 0 && probe < 2000 && probe % 2 == 0 ? probe / 2 : -1) << probe;
        // A thousand keys take about ten halvings, since 2^10 is 1024; the limit leaves two
        // compares to spare.
        EXPECT_LE(compares, 12) << probe;
    }
    EXPECT_FALSE(probeFirst);
    Obj mid = countedKey(501, false);
    // Comes after the probeFirst check because this key, marked as a probe, now becomes a stored
    // one. 501 belongs between 500 at index 250 and 502, so it lands at 251.
    pbDictSetObjKey(d.ptr(), mid.get(), mid.get());
    EXPECT_EQ(pbDictIndexOfObjKey(d.get(), mid.get()), 251);
}

/* String keys of a heap array are found by their first eight UTF-8 bytes and, where those hold the
   whole key, its length: keys that differ only by U+0000s after them, or past the eighth byte. */
TEST_F(DictTest, StringKeysAroundTheEighthByte)
{
    // The accented letter takes two UTF-8 bytes and the emoji four. So "abcdef" plus the letter is
    // exactly eight bytes long, while "abcdefg" plus the letter has a character that straddles the
    // eighth byte.
    const std::u32string stems[] = {U"", U"a", U"abcdefg", U"abcdefgh", U"abcdefghi", U"abcdef\u00e9",
                                    U"abcdefg\u00e9", U"\u00e9\u00e9\u00e9\u00e9", U"\U0001F600\U0001F600",
                                    U"abcdefgh\U0001F600"};
    auto make = [](const std::u32string &t) {
        // The length is passed explicitly because the texts may contain U+0000, which would end a
        // terminated string early.
        return pb::adopt(&pbStringCreateFromWcstr((const PB_CHAR *)t.data(), (PB_INT)t.size())->obj);
    };
    std::vector<std::u32string> texts;
    // Ten stems with zero to three trailing U+0000s give 40 different texts.
    for (const std::u32string &stem : stems)
        for (size_t nuls = 0; nuls < 4; nuls++) texts.push_back(stem + std::u32string(nuls, U'\0'));
    // The reference answer: it compares the probe with each key in turn and so depends on neither
    // prefixes nor sorted order.
    auto linearIndex = [](pbDict *dict, pbObj *probe) {
        for (PB_INT i = 0; i < dict->length; i++)
            if (pbObjCompare(dict->items[i].key, probe) == 0) return i;
        return (PB_INT)-1;
    };
    auto check = [&](pbDict *dict) {
        // Strictly ascending order also proves that no key is stored twice.
        for (PB_INT i = 1; i < dict->length; i++) ASSERT_LT(pbObjCompare(dict->items[i - 1].key, dict->items[i].key), 0);
        for (const std::u32string &t : texts) {
            Obj probe = make(t);  // equal to the stored key, not the same object
            ASSERT_EQ(pbDictIndexOfObjKey(dict, probe.get()), linearIndex(dict, probe.get())) << t.size();
        }
    };
    Dict d = emptyDict();
    // Forty ordinary keys push the pairs out of the 32 inline slots first, so the texts that
    // matter are inserted into a heap array.
    for (int i = 0; i < 40; i++) pbDictSetObjKey(d.ptr(), str(key(i)).obj(), str(key(i)).obj());
    // The even positions are the stems with zero or two trailing U+0000s. The odd ones go in
    // later, each between close neighbours, with a full check after every insertion.
    for (size_t i = 0; i < texts.size(); i += 2) pbDictSetObjKey(d.ptr(), make(texts[i]).get(), make(texts[i]).get());
    ASSERT_FALSE(storage(d.get()).inlined);
    check(d.get());
    for (size_t i = 1; i < texts.size(); i += 2) {
        pbDictSetObjKey(d.ptr(), make(texts[i]).get(), make(texts[i]).get());
        check(d.get());
    }
    EXPECT_EQ(pbDictLength(d.get()), 40 + (PB_INT)texts.size());
}

TEST_F(DictTest, SettingAPresentKeyReplacesKeyAndValue)
{
    Dict d = dictOf(0, 3);
    // Equal to the stored k0001 but another object, so the pointer checks below can tell whether
    // the key was replaced along with the value.
    auto k = str(key(1));
    auto v = str("new");
    pbDictSetObjKey(d.ptr(), k.obj(), v.obj());
    EXPECT_EQ(pbDictLength(d.get()), 3);
    Obj storedKey = pb::adopt(pbDictKeyAt(d.get(), 1));
    Obj storedValue = pb::adopt(pbDictObjKey(d.get(), str(key(1)).obj()));
    EXPECT_EQ(storedKey.get(), k.obj());
    EXPECT_EQ(storedValue.get(), v.obj());
    EXPECT_EQ(text(d.obj()), "{k0000=v0, k0001=new, k0002=v2}");
    EXPECT_EQ(text(emptyDict().obj()), "{}");
}

TEST_F(DictTest, CreateWithKeysAndValuesKeepsTheFirstOfEqualKeys)
{
    Vec keys = pb::adopt(pbVectorCreate()), values = pb::adopt(pbVectorCreate());
    // The key "a" comes twice. Unlike repeated setting, the bulk constructor ignores the later
    // pair, so "a" keeps 1 and 3 is dropped.
    for (const char *k : {"a", "b", "a"}) pbVectorAppendObj(keys.ptr(), str(k).obj());
    for (const char *v : {"1", "2", "3"}) pbVectorAppendObj(values.ptr(), str(v).obj());
    Dict d = pb::adopt(pbDictCreateWithKeysAndValues(keys.get(), values.get()));
    EXPECT_EQ(text(d.obj()), "{a=1, b=2}");
    Obj firstKey = pb::adopt(pbDictKeyAt(d.get(), 0));
    // The key object is the first "a" of the vector too, not the equal one at position 2.
    EXPECT_EQ(firstKey.get(), pbVectorBacking(keys.get())[0]);

    Vec none = pb::adopt(pbVectorCreate());
    EXPECT_EQ(pb::adopt(pbDictCreateWithKeysAndValues(none.get(), none.get())).get(), emptyDict().get());
    Vec many = pb::adopt(pbDictKeysVector(dictOf(0, 40).get()));
    // Forty distinct keys get 40 + 32 = 72 slots, the same room as a copy of that length.
    EXPECT_EQ(storage(pb::adopt(pbDictCreateWithKeysAndValues(many.get(), many.get())).get()), (Storage{40, 72, false, 72}));
}

/* Keys of one kind made from a number, a fresh object each time: strings held whole by their
   prefix, strings that share their first eight bytes, strings around the eighth byte, integers of
   both signs, and keys of three sorts mixed. */
enum class KeyKind { Short, Long, NearEighth, Int, Mixed };

// Equal kinds and codes give equal keys in separate objects, so a lookup with a result of this
// function has to succeed by comparing and not by identity.
Obj makeKey(KeyKind kind, int code)
{
    std::u32string t;
    switch (kind) {
    // retain() and not adopt(): the holder that str() returns keeps its own reference and goes
    // away at the end of the statement.
    case KeyKind::Short: return pb::retain(str("k" + std::to_string(code)).obj());
    case KeyKind::Long: return pb::retain(str("a key past its eighth byte " + std::to_string(code)).obj());
    case KeyKind::NearEighth:
        // Takes code % 8 letters, adds the accented letter for odd codes and then zero to two
        // U+0000s. Code 7 gives "abcdefg" and the letter, nine bytes; code 9 gives "a", the letter
        // and one U+0000. The pattern repeats after 24 codes, so larger codes produce equal keys.
        t = std::u32string(U"abcdefg").substr(0, (size_t)(code % 8)) + (code % 2 ? U"\u00e9" : U"") +
            std::u32string((size_t)(code / 2 % 3), U'\0');
        return pb::adopt(&pbStringCreateFromWcstr((const PB_CHAR *)t.data(), (PB_INT)t.size())->obj);
    // Odd codes become negative, so ascending codes are not ascending keys.
    case KeyKind::Int: return pb::adopt(pbBoxedIntObj(pbBoxedIntCreate(code % 2 ? -code : code)));
    case KeyKind::Mixed:
        if (code % 3 == 0) return pb::adopt(pbBoxedIntObj(pbBoxedIntCreate(code)));
        if (code % 3 == 1) return pb::adopt(pbBoxedRealObj(pbBoxedRealCreate(code)));
        return pb::retain(str(std::to_string(code)).obj());
    }
    return nullptr;
}

/* The same pairs, key and value objects alike, in the same ascending order; every key found, by
   an equal fresh key, where the object compare alone finds it. */
void expectSamePairs(pbDict *got, pbDict *want, const std::vector<Obj> &probes, const std::string &what)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its next comparison.
    ASSERT_EQ(pbDictLength(got), pbDictLength(want)) << what;
    for (PB_INT i = 0; i < want->length; i++) {
        // Compares pointers, so a result that kept the wrong one of two equal key objects fails
        // even though its text would match.
        ASSERT_EQ(got->items[i].key, want->items[i].key) << what << ", pair " << i;
        ASSERT_EQ(got->items[i].val, want->items[i].val) << what << ", pair " << i;
        if (i > 0) ASSERT_LT(pbObjCompare(got->items[i - 1].key, got->items[i].key), 0) << what << ", pair " << i;
    }
    const pb___DictPair *begin = got->items, *end = begin + got->length;
    for (const Obj &probe : probes) {
        // The binary search needs ascending order, which the loop above has just established with
        // the same compare.
        const pb___DictPair *at = std::lower_bound(begin, end, probe.get(), [](const pb___DictPair &p, pbObj *k) {
            return pbObjCompare(p.key, k) < 0;
        });
        // lower_bound gives the first key not less than the probe, so one more compare tells a hit
        // from the place where the key would go.
        const PB_INT expected = at != end && pbObjCompare(at->key, probe.get()) == 0 ? at - begin : -1;
        ASSERT_EQ(pbDictIndexOfObjKey(got, probe.get()), expected) << what << ", probe " << text(probe.get());
    }
}

/* Dictionaries built at once (from key and value vectors, or by including another) hold what
   setting their pairs one by one gives: of equal keys in the vectors the first, the pairs of an
   included dictionary set in its order. */
TEST_F(DictTest, BulkBuildsMatchSettingOneByOne)
{
    std::mt19937_64 rng(2024);
    auto shuffled = [&](std::vector<int> codes) {
        std::shuffle(codes.begin(), codes.end(), rng);
        return codes;
    };
    auto range = [](int n) {
        std::vector<int> codes((size_t)n);
        for (int i = 0; i < n; i++) codes[(size_t)i] = i;
        return codes;
    };
    std::vector<int> repeated;
    // 300 draws from 60 codes must repeat many keys, scattered through the input.
    for (int i = 0; i < 300; i++) repeated.push_back((int)(rng() % 60));
    std::vector<int> manyRepeated;  // enough keys that the sort splits them before it moves them
    for (int i = 0; i < 6000; i++) manyRepeated.push_back((int)(rng() % 4000));
    std::vector<int> descending = range(40);
    std::reverse(descending.begin(), descending.end());
    const struct {
        const char *name;
        std::vector<int> codes;
    } orders[] = {
        {"empty", {}},
        {"one key", {5}},
        {"ascending, past the inline room", range(40)},
        {"descending", descending},
        {"shuffled", shuffled(range(1000))},
        {"shuffled with repeats", repeated},
        {"many shuffled with repeats", manyRepeated},
        {"one key repeated", std::vector<int>(50, 7)},
    };
    // The first half of the keys is made of kind dest and the second half of kind src. Two
    // different kinds therefore bring keys of another sort into a dictionary that had only one.
    const struct {
        const char *name;
        KeyKind dest, src;
    } kinds[] = {
        {"short strings", KeyKind::Short, KeyKind::Short},
        {"long strings", KeyKind::Long, KeyKind::Long},
        {"strings around the eighth byte", KeyKind::NearEighth, KeyKind::NearEighth},
        {"integers", KeyKind::Int, KeyKind::Int},
        {"mixed sorts", KeyKind::Mixed, KeyKind::Mixed},
        {"strings, integers included", KeyKind::Short, KeyKind::Int},
        {"integers, strings included", KeyKind::Int, KeyKind::Long},
    };
    for (const auto &order : orders) {
        for (const auto &kind : kinds) {
            const std::string what = std::string(order.name) + ", " + kind.name;
            const size_t n = order.codes.size();
            Vec keys = pb::adopt(pbVectorCreate()), values = pb::adopt(pbVectorCreate());
            std::vector<Obj> probes;
            for (size_t i = 0; i < n; i++) {
                KeyKind k = i < n / 2 ? kind.dest : kind.src;
                pbVectorAppendObj(keys.ptr(), makeKey(k, order.codes[i]).get());
                // The value is the position in the input, so among equal keys it shows which pair
                // was kept.
                pbVectorAppendObj(values.ptr(), pb::adopt(pbBoxedIntObj(pbBoxedIntCreate((PB_INT)i))).get());
                probes.push_back(makeKey(k, order.codes[i]));
            }
            // Beyond the codes in the orders, so for most kinds this key is absent. The strings
            // around the eighth byte repeat and may contain it; expectSamePairs works out the
            // right answer in either case.
            probes.push_back(makeKey(kind.dest, 100000));
            pbObj **k = pbVectorBacking(keys.get()), **v = pbVectorBacking(values.get());

            Dict bulk = pb::adopt(pbDictCreateWithKeysAndValues(keys.get(), values.get()));
            Dict backwards = emptyDict();
            // Setting replaces what is there, so going from the last pair to the first leaves the
            // first of equal keys, as the bulk constructor should. With the codes 5, 5 the value 1
            // is set and then replaced by 0.
            for (size_t i = n; i-- > 0;) pbDictSetObjKey(backwards.ptr(), k[i], v[i]);
            expectSamePairs(bulk.get(), backwards.get(), probes, "created, " + what);

            // The first half included into a dictionary of the second, or the other way round.
            Dict front = emptyDict(), back = emptyDict();
            for (size_t i = 0; i < n; i++) pbDictSetObjKey(i < n / 2 ? front.ptr() : back.ptr(), k[i], v[i]);
            for (bool overwrite : {false, true}) {
                for (bool frontFirst : {false, true}) {
                    const std::string how = std::string(overwrite ? "overwriting, " : "") +
                                            (frontFirst ? "back into front, " : "front into back, ") + what;
                    pbDict *dest = frontFirst ? front.get() : back.get();
                    pbDict *src = frontFirst ? back.get() : front.get();
                    Dict want = pb::adopt(pbDictCreateFrom(dest));
                    // The reference for an inclusion, pair by pair: a source pair is set if
                    // overwriting is on or its key is not there yet. Setting replaces the key
                    // object too, so the expected key pointers follow the same rule.
                    for (PB_INT i = 0; i < src->length; i++)
                        if (overwrite || !pbDictHasObjKey(want.get(), src->items[i].key))
                            pbDictSetObjKey(want.ptr(), src->items[i].key, src->items[i].val);
                    Dict before = pb::adopt(pbDictCreateFrom(dest));
                    // shared is a second reference to dest, so the inclusion must work on a copy;
                    // owned is a copy of its own with a single holder. Both must end with the same
                    // pairs.
                    Dict shared = pb::retain(dest), owned = pb::adopt(pbDictCreateFrom(dest));
                    pbDictInclude(shared.ptr(), src, overwrite);
                    pbDictInclude(owned.ptr(), src, overwrite);
                    expectSamePairs(shared.get(), want.get(), probes, "included into a shared one, " + how);
                    expectSamePairs(owned.get(), want.get(), probes, "included, " + how);
                    // The inclusion through shared must not have touched the dictionary that dest
                    // still points to. before was copied earlier to make this visible.
                    expectSamePairs(dest, before.get(), probes, "the shared one, " + how);
                    Dict self = pb::retain(dest);
                    // Source and destination are one object here, and the result must be its old
                    // pairs whether overwriting or not.
                    pbDictInclude(self.ptr(), self.get(), overwrite);
                    expectSamePairs(self.get(), before.get(), probes, "included into itself, " + how);
                }
            }
        }
    }
}

TEST_F(DictTest, CopyOnWriteAndTheSharedEmptyDictionary)
{
    Dict d = dictOf(0, 3);
    // A second holder makes d shared. If both pointers are still equal after an edit, the edit
    // changed nothing and made no copy.
    Dict holder = d;
    pbDictDelObjKey(d.ptr(), str("absent").obj());
    EXPECT_EQ(d.get(), holder.get());
    pbDictDelValue(d.ptr(), str("v1").obj(), PB_FALSE);  // another object, no pair has it
    EXPECT_EQ(d.get(), holder.get());
    // With PB_TRUE the value is compared by content, so a fresh "v1" matches. This is the first
    // edit that changes something, and it gives d its own copy while holder keeps three pairs.
    pbDictDelValue(d.ptr(), str("v1").obj(), PB_TRUE);
    EXPECT_EQ(text(d.obj()), "{k0000=v0, k0002=v2}");
    EXPECT_EQ(text(holder.obj()), "{k0000=v0, k0001=v1, k0002=v2}");
    pbDictSetValueAt(d.ptr(), 0, str("x").obj());
    EXPECT_EQ(text(d.obj()), "{k0000=x, k0002=v2}");

    Dict one = dictOf(0, 1);
    pbDictDelObjKey(one.ptr(), str(key(0)).obj());
    EXPECT_EQ(one.get(), emptyDict().get());
    Dict same = dictOf(0, 1);
    pbDictSetValueAt(same.ptr(), 0, str("v").obj());
    pbDictSetObjKey(same.ptr(), str("k9").obj(), str("v").obj());
    // Both pairs hold a "v", each a separate object. One call removes them both, and the
    // dictionary, now without pairs, becomes the shared empty one.
    pbDictDelValue(same.ptr(), str("v").obj(), PB_TRUE);
    EXPECT_EQ(same.get(), emptyDict().get());

    // In-place clearing keeps a private dictionary's array, replaces a shared one.
    Dict priv = dictOf(0, 40);
    pb___DictClear(priv.ptr());
    // The room of 65 comes from the growth at pair 33 and survives the clearing. This is a private
    // dictionary of length 0, not the shared empty one.
    EXPECT_EQ(storage(priv.get()), (Storage{0, 65, false, 65}));
    Dict shared = dictOf(0, 3);
    Dict sharedHolder = shared;
    pb___DictClear(shared.ptr());
    EXPECT_EQ(shared.get(), emptyDict().get());
    EXPECT_EQ(pbDictLength(sharedHolder.get()), 3);

    // A dictionary stored into itself is stored as its previous value.
    Dict self = dictOf(0, 1);
    pbDictSetObjKey(self.ptr(), str("me").obj(), self.obj());
    // The inner value shows the dictionary as it was before the key "me" was added, so no cycle
    // arises.
    EXPECT_EQ(text(self.obj()), "{k0000=v0, me={k0000=v0}}");
}

TEST_F(DictTest, KeysOfDifferentSortsAndTheirOrder)
{
    Dict d = emptyDict();
    pbDictSetObjKey(d.ptr(), str("a").obj(), str("lower").obj());
    pbDictSetObjKey(d.ptr(), str("B").obj(), str("upper").obj());
    Vec empty = pb::adopt(pbVectorCreate());
    pbDictSetObjKey(d.ptr(), empty.obj(), str("vector").obj());
    // Strings sort by character code, so "B" comes before "a". The empty vector, printed as <>,
    // follows because different sorts are ordered by their names.
    EXPECT_EQ(text(pb::adopt(pbDictKeysVector(d.get())).obj()), "<B, a, <>>");
    EXPECT_EQ(text(pb::adopt(pbDictValuesVector(d.get())).obj()), "<upper, lower, vector>");
    EXPECT_EQ(pb::adopt(pbDictKeysVector(emptyDict().get())).get(), empty.get());
    EXPECT_TRUE(pbDictHasObjKey(d.get(), pb::adopt(pbVectorCreateFrom(empty.get())).obj()));
    EXPECT_EQ(pbDictIndexOfObjKey(d.get(), str("a").obj()), 1);
    // A missing key gives null, so there is no reference to adopt.
    EXPECT_EQ(pbDictObjKey(d.get(), str("c").obj()), nullptr);
}

TEST_F(DictTest, CompareByPairsThenLength)
{
    // The first pair is equal in both, so the shorter dictionary sorts first.
    EXPECT_EQ(pbDictCompare(dictOf(0, 1).get(), dictOf(0, 2).get()), -1);
    EXPECT_EQ(pbDictCompare(dictOf(0, 2).get(), dictOf(0, 1).get()), 1);
    EXPECT_TRUE(pbDictEquals(dictOf(0, 3).get(), dictOf(0, 3).get()));
    // The first differing key decides before the lengths are looked at: one pair sorts after two
    // here.
    EXPECT_EQ(pbDictCompare(dictOf(1, 1).get(), dictOf(0, 2).get()), 1);  // k0001 after k0000
    Dict d = dictOf(0, 2);
    pbDictSetValueAt(d.ptr(), 1, str("a").obj());
    EXPECT_EQ(pbDictCompare(d.get(), dictOf(0, 2).get()), -1);  // a before v1
}

TEST_F(DictTest, SetOperations)
{
    struct Case {
        const char *name;
        // The lambdas below capture nothing and so convert to plain function pointers; whatever a
        // case needs must come in through the two parameters.
        void (*run)(pbDict **, pbDict *);
        const char *want;
    } cases[] = {
        {"include without overwrite", [](pbDict **d, pbDict *s) { pbDictInclude(d, s, PB_FALSE); },
         "{k0000=v0, k0001=v1, k0002=v2, k0003=x, k0004=x}"},
        {"include with overwrite", [](pbDict **d, pbDict *s) { pbDictInclude(d, s, PB_TRUE); },
         "{k0000=v0, k0001=v1, k0002=x, k0003=x, k0004=x}"},
        {"exclude", [](pbDict **d, pbDict *s) { pbDictExclude(d, s); }, "{k0000=v0, k0001=v1}"},
        {"intersect keeping dest values", [](pbDict **d, pbDict *s) { pbDictIntersect(d, s, PB_FALSE); }, "{k0002=v2}"},
        {"intersect taking src values", [](pbDict **d, pbDict *s) { pbDictIntersect(d, s, PB_TRUE); }, "{k0002=x}"},
    };
    Dict src = emptyDict();
    // The source holds k0002 to k0004 and shares only k0002 with the destination. All its values
    // are "x", which shows from which side a value was taken.
    for (int i = 2; i <= 4; i++) pbDictSetObjKey(src.ptr(), str(key(i)).obj(), str("x").obj());
    for (const Case &c : cases) {
        Dict d = dictOf(0, 3);
        // Makes the destination shared, so that each operation is also checked for leaving the
        // other holder's pairs alone.
        Dict holder = d;
        c.run(d.ptr(), src.get());
        EXPECT_EQ(text(d.obj()), c.want) << c.name;
        EXPECT_EQ(text(holder.obj()), "{k0000=v0, k0001=v1, k0002=v2}") << c.name;
    }
    // With itself and with empty dictionaries.
    for (const Case &c : cases) {
        Dict d = dictOf(0, 3);
        // The dictionary is its own source and has no other holder, so the operation must not lose
        // the source while it changes the destination.
        c.run(d.ptr(), d.get());
        // The expected results in this loop follow from the case names; renaming a case, or adding
        // one, means checking these name tests.
        bool exclude = std::string(c.name) == "exclude";
        EXPECT_EQ(text(d.obj()), exclude ? "{}" : "{k0000=v0, k0001=v1, k0002=v2}") << c.name;
        if (exclude) {
            EXPECT_EQ(d.get(), emptyDict().get());
        }
        Dict e = emptyDict();
        // With an empty destination an inclusion yields the whole source, while excluding and
        // intersecting have nothing to keep.
        c.run(e.ptr(), dictOf(0, 3).get());
        bool include = std::string(c.name).starts_with("include");
        EXPECT_EQ(text(e.obj()), include ? "{k0000=v0, k0001=v1, k0002=v2}" : "{}") << c.name;
        Dict f = dictOf(0, 3);
        c.run(f.ptr(), emptyDict().get());
        bool intersect = std::string(c.name).starts_with("intersect");
        EXPECT_EQ(text(f.obj()), intersect ? "{}" : "{k0000=v0, k0001=v1, k0002=v2}") << c.name;
        if (intersect) {
            EXPECT_EQ(f.get(), emptyDict().get());
        }
    }
    Dict none = dictOf(10, 2);
    Dict holder = none;
    // The keys k0010 and k0011 lie outside the source, so nothing remains and the shared empty
    // dictionary takes the place of a shared, non-empty one.
    pbDictIntersect(none.ptr(), src.get(), PB_FALSE);
    EXPECT_EQ(none.get(), emptyDict().get());

    EXPECT_TRUE(pbDictDisjoint(emptyDict().get(), dictOf(0, 3).get()));
    EXPECT_TRUE(pbDictDisjoint(dictOf(0, 3).get(), emptyDict().get()));
    EXPECT_TRUE(pbDictDisjoint(dictOf(0, 2).get(), src.get()));
    EXPECT_FALSE(pbDictDisjoint(dictOf(0, 3).get(), src.get()));
    // The only common key is k0004, the last of one side and the first of the other, which catches
    // a search that stops one pair early.
    EXPECT_FALSE(pbDictDisjoint(src.get(), dictOf(4, 40).get()));
}

TEST_F(DictTest, TypedKeys)
{
    Dict d = emptyDict();
    const PB_CHAR wide[] = {'w', 0};
    pbDictSetIntKey(d.ptr(), 1, str("int").obj());
    pbDictSetRealKey(d.ptr(), 1.0, str("real").obj());
    // A length of -1 stands for a terminated string; the lookup further down passes 1 explicitly
    // and must find the same key.
    pbDictSetStringKeyCstr(d.ptr(), "1", -1, str("string").obj());
    pbDictSetNullKey(d.ptr(), str("null").obj());
    // Any non-zero value has to become the key true, as the expected text shows.
    pbDictSetBoolKey(d.ptr(), 7, str("true").obj());
    pbDictSetSortKey(d.ptr(), pbDictSort(), str("sort").obj());
    pbDictSetStringKeyWcstr(d.ptr(), wide, -1, str("wide").obj());
    // Keys of different sorts never compare equal: seven pairs, ordered by sort name first.
    EXPECT_EQ(text(d.obj()), "{true=true, 1=int, null=null, 1.000000=real, PB_DICT=sort, 1=string, w=wide}");

    EXPECT_EQ(text(pb::adopt(pbDictIntKey(d.get(), 1)).get()), "int");
    EXPECT_EQ(pbDictIntKey(d.get(), 2), nullptr);
    EXPECT_TRUE(pbDictHasRealKey(d.get(), 1.0));
    EXPECT_FALSE(pbDictHasBoolKey(d.get(), PB_FALSE));
    EXPECT_TRUE(pbDictHasStringKey(d.get(), str("w").get()));
    // The indices follow the text above: true 0, the integer 1, null 2, the real 3, the sort 4,
    // "1" 5 and "w" 6.
    EXPECT_EQ(pbDictIndexOfNullKey(d.get()), 2);
    EXPECT_EQ(pbDictIndexOfStringKeyCstr(d.get(), "1", 1), 5);
    EXPECT_EQ(pbDictIndexOfSortKey(d.get(), pbVectorSort()), -1);
    EXPECT_EQ(text(pb::adopt(pbDictStringKeyWcstr(d.get(), wide, 1)).get()), "wide");
    EXPECT_EQ(text(pb::adopt(pbDictSortKey(d.get(), pbDictSort())).get()), "sort");

    pbDictDelIntKey(d.ptr(), 1);
    pbDictDelStringKeyCstr(d.ptr(), "1", -1);
    pbDictDelSortKey(d.ptr(), pbDictSort());
    pbDictSetStringKey(d.ptr(), str("w").get(), str("again").obj());
    EXPECT_EQ(text(d.obj()), "{true=true, null=null, 1.000000=real, w=again}");

    auto id = pb::adopt(pbIdentifierCreate());
    // A second identifier made from the first one's text. The lookups and the deletion through it
    // must reach the pair set under id.
    auto sameText = pb::adopt(pbIdentifierTryCreateFromString(pb::adopt(pbIdentifierString(id.get())).get()));
    pbDictSetIdentifierKey(d.ptr(), id.get(), str("id").obj());
    EXPECT_TRUE(pbDictHasIdentifierKey(d.get(), sameText.get()));
    // After the deletions the boolean, null and the real come first, so the identifier is at 3 and
    // pushes "w" to 4.
    EXPECT_EQ(pbDictIndexOfIdentifierKey(d.get(), id.get()), 3);
    EXPECT_EQ(text(pb::adopt(pbDictIdentifierKey(d.get(), sameText.get())).get()), "id");
    pbDictDelIdentifierKey(d.ptr(), sameText.get());
    EXPECT_EQ(pbDictLength(d.get()), 4);
}

/* Seeded random edits against a std::map model, with copies kept along the way that must never
   change, and the dictionary used as the source of its own set operations. */
TEST_F(DictTest, RandomEditsMatchModel)
{
    std::mt19937_64 rng(7331);
    // A number from 0 to n - 1. n must not be 0, so the cases that pick an index leave early when
    // the model is empty.
    auto pick = [&](int n) { return (int)(rng() % (uint64_t)n); };
    // Holds the value objects for the whole test; the models store plain pointers to them and own
    // nothing.
    std::vector<Obj> values;
    for (int i = 0; i < 20; i++) values.push_back(pb::adopt(&pbStringCreateFromCstr(("v" + std::to_string(i)).c_str(), -1)->obj));
    using Model = std::map<std::string, pbObj *>;
    Dict d = emptyDict();
    Model model;
    std::vector<std::pair<Dict, Model>> copies;

    // Builds a dictionary of up to 29 pairs and notes them in *m. A key drawn twice keeps its last
    // value on both sides.
    auto randomDict = [&](Model *m) {
        Dict r = emptyDict();
        for (int i = pick(30); i > 0; i--) {
            std::string k = key(pick(150));
            pbObj *v = values[pick(20)].get();
            pbDictSetObjKey(r.ptr(), str(k).obj(), v);
            (*m)[k] = v;
        }
        return r;
    };
    auto check = [&](pbDict *dict, const Model &m) {
        ASSERT_EQ(pbDictLength(dict), (PB_INT)m.size());
        PB_INT i = 0;
        // The map iterates in string order, which for the padded keys is also the dictionary's
        // order, so both are walked side by side.
        for (const auto &[k, v] : m) {
            ASSERT_EQ(pbtest::utf8((pbString *)dict->items[i].key), k);
            ASSERT_EQ(dict->items[i].val, v) << k;
            i++;
        }
        if (m.empty()) {
            ASSERT_EQ(dict, emptyDict().get());
        }
        Storage s = storage(dict);
        // A separate array must report exactly the room that alloc claims; the inline room is a
        // fixed 32.
        ASSERT_EQ(s.inlined ? 32 : s.reportedPairs, s.alloc);
        // More than 64 free slots in a separate array would mean that a due compaction did not
        // happen.
        ASSERT_LE(s.alloc - s.length, s.inlined ? 32 : 64);
    };

    for (int step = 0; step < 6000; step++) {
        std::string k = key(pick(150));
        pbObj *v = values[pick(20)].get();
        switch (pick(12)) {
        case 0: case 1: case 2:
            pbDictSetObjKey(d.ptr(), str(k).obj(), v);
            model[k] = v;
            break;
        case 3: case 4:
            pbDictDelObjKey(d.ptr(), str(k).obj());
            model.erase(k);
            break;
        case 5:
            if (model.empty()) break;
            {
                // Both sides have the same order, so the pair at idx is the same one in the model
                // and in the dictionary.
                int idx = pick((int)model.size());
                pbDictDelAt(d.ptr(), idx);
                model.erase(std::next(model.begin(), idx));
            }
            break;
        case 6:
            if (model.empty()) break;
            {
                int idx = pick((int)model.size());
                pbDictSetValueAt(d.ptr(), idx, v);
                std::next(model.begin(), idx)->second = v;
            }
            break;
        case 7:
            // Each value is a single object, so deleting by identity matches the pointer compare
            // in the model.
            pbDictDelValue(d.ptr(), v, PB_FALSE);
            std::erase_if(model, [&](const auto &p) { return p.second == v; });
            break;
        case 8: {
            Model other;
            bool overwrite = pick(2);
            bool self = pick(5) == 0;
            Dict random = randomDict(&other);
            pbDict *src = self ? d.get() : random.get();  // no extra holder: the function must cope
            // When d is its own source, the model copy must be taken here, before the loop below
            // changes model.
            if (self) other = model;
            pbDictInclude(d.ptr(), src, overwrite);
            for (const auto &[ok, ov] : other)
                if (overwrite || !model.count(ok)) model[ok] = ov;
            break;
        }
        case 9: {
            Model other;
            Dict src = randomDict(&other);
            pbDictExclude(d.ptr(), src.get());
            for (const auto &p : other) model.erase(p.first);
            break;
        }
        case 10: {
            // Two of three such steps do nothing. An intersection with fewer than 30 of 150 keys
            // removes most pairs, and doing it more often would keep the dictionary small.
            if (pick(3)) break;
            Model other;
            bool takeSrc = pick(2);
            Dict src = randomDict(&other);
            pbDictIntersect(d.ptr(), src.get(), takeSrc);
            Model kept;
            for (const auto &[mk, mv] : model)
                if (other.count(mk)) kept[mk] = takeSrc ? other[mk] : mv;
            model = kept;
            break;
        }
        case 11:
            // Keeping a copy also makes d shared, so the next edit that changes something must
            // copy first. Beyond 40 the oldest copy is dropped.
            copies.push_back({d, model});
            if (copies.size() > 40) copies.erase(copies.begin());
            break;
        }
        check(d.get(), model);
    }
    // The copies have lived through many later edits; each must still match the model saved with
    // it.
    for (auto &[copy, m] : copies) check(copy.get(), m);
}

/* Dictionaries built at once (from vectors with repeated keys, or by including another), then
   edited: sets, deletes by key and by index, more inclusions and lookups, seeded, against a
   std::map of the same keys, for each kind of key. The prefixes a bulk build or an inclusion leaves
   must serve every later edit and lookup as those of pairs set one by one do. */
TEST_F(DictTest, EditsAfterBulkBuildsMatchModel)
{
    const struct {
        const char *name;
        KeyKind kind;
        KeyKind other;  // set and included now and then: a kind that ends the prefixes, or the same
    } cases[] = {
        {"short strings", KeyKind::Short, KeyKind::Short},
        {"long strings", KeyKind::Long, KeyKind::Long},
        {"strings around the eighth byte", KeyKind::NearEighth, KeyKind::NearEighth},
        {"integers", KeyKind::Int, KeyKind::Int},
        {"mixed sorts", KeyKind::Mixed, KeyKind::Mixed},
        {"short strings, integers now and then", KeyKind::Short, KeyKind::Int},
        {"integers, long strings now and then", KeyKind::Int, KeyKind::Long},
    };
    constexpr int kCodes = 400;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 rng(4711);
        auto pick = [&](int n) { return (int)(rng() % (uint64_t)n); };
        // Code n stands for one key object of the main kind and, at kCodes + n, one of the other.
        std::vector<Obj> keyObjs;
        for (int i = 0; i < 2 * kCodes; i++) keyObjs.push_back(makeKey(i < kCodes ? c.kind : c.other, i % kCodes));
        // Orders codes by the keys they stand for. Codes with equal keys, such as 0 and 24 of the
        // strings around the eighth byte, thus share one model entry, just as they share one pair.
        // keyObjs must outlive every model that uses it.
        struct Before {
            const std::vector<Obj> *keys;
            bool operator()(int a, int b) const { return pbObjCompare((*keys)[(size_t)a].get(), (*keys)[(size_t)b].get()) < 0; }
        };
        const Before before{&keyObjs};
        using Model = std::map<int, pbObj *, Before>;
        std::vector<Obj> values;
        for (int i = 0; i < 16; i++) values.push_back(pb::adopt(pbBoxedIntObj(pbBoxedIntCreate(i))));
        // Seven draws of eight give the main kind; the eighth gives a code from kCodes up, which
        // stands for the other kind.
        auto code = [&] { return pick(8) ? pick(kCodes) : kCodes + pick(kCodes); };
        // Makes a new key object each time, so that no edit or lookup can succeed merely because
        // the pointer is the stored one.
        auto probe = [&](int k) { return makeKey(k < kCodes ? c.kind : c.other, k % kCodes); };

        // count random pairs, a third of them repeats, all given at once; the model keeps the first.
        auto bulk = [&](int count, Model *m) {
            Vec keys = pb::adopt(pbVectorCreate()), vals = pb::adopt(pbVectorCreate());
            std::vector<int> codes;
            for (int i = 0; i < count; i++) {
                codes.push_back(i > 0 && pick(3) == 0 ? codes[(size_t)pick(i)] : code());
                pbObj *v = values[(size_t)pick(16)].get();
                pbVectorAppendObj(keys.ptr(), probe(codes.back()).get());
                pbVectorAppendObj(vals.ptr(), v);
                // emplace leaves an existing entry alone, which mirrors the bulk constructor; the
                // single edits below use insert_or_assign because setting replaces.
                m->emplace(codes.back(), v);
            }
            return pb::adopt(pbDictCreateWithKeysAndValues(keys.get(), vals.get()));
        };
        auto check = [&](pbDict *dict, const Model &m, int step) {
            ASSERT_EQ(pbDictLength(dict), (PB_INT)m.size()) << "step " << step;
            PB_INT i = 0;
            for (const auto &[k, v] : m) {
                ASSERT_EQ(pbObjCompare(dict->items[i].key, keyObjs[(size_t)k].get()), 0) << "step " << step << ", pair " << i;
                ASSERT_EQ(dict->items[i].val, v) << "step " << step << ", pair " << i;
                i++;
            }
            for (int probes = 0; probes < 8; probes++) {
                const int k = code();
                auto found = m.find(k);
                // The map is in key order, so an entry's distance from the beginning is the index
                // the dictionary must report.
                const PB_INT at = found == m.end() ? -1 : (PB_INT)std::distance(m.begin(), found);
                Obj p = probe(k);
                ASSERT_EQ(pbDictIndexOfObjKey(dict, p.get()), at) << "step " << step << ", probe " << text(p.get());
                // For an absent key the call gives null, and the Ref then holds null, as the next
                // compare expects.
                Obj value = pb::adopt(pbDictObjKey(dict, p.get()));
                ASSERT_EQ(value.get(), found == m.end() ? nullptr : found->second) << "step " << step;
            }
        };

        Model model(before);
        Dict d = bulk(pick(300), &model);
        for (int step = 0; step < 1500; step++) {
            const int k = code();
            pbObj *v = values[(size_t)pick(16)].get();
            switch (pick(10)) {
            case 0: case 1:
                pbDictSetObjKey(d.ptr(), probe(k).get(), v);
                model.insert_or_assign(k, v);
                break;
            case 2: case 3: {
                Obj p = probe(k);
                pbDictDelObjKey(d.ptr(), p.get());
                model.erase(k);
                break;
            }
            case 4:
                if (model.empty()) break;
                {
                    const int idx = pick((int)model.size());
                    pbDictDelAt(d.ptr(), idx);
                    model.erase(std::next(model.begin(), idx));
                }
                break;
            case 5: case 6: {
                Model other(before);
                const bool overwrite = pick(2);
                Dict src = bulk(pick(2) ? pick(40) : pick(300), &other);
                pbDictInclude(d.ptr(), src.get(), overwrite);
                // The loop repeats the inclusion on the model: entries only src has are added, and
                // common ones change only with overwrite.
                for (const auto &[ok, ov] : other)
                    if (overwrite || !model.count(ok)) model.insert_or_assign(ok, ov);
                break;
            }
            case 7:
                // Goes on for one draw in 20, so a complete rebuild happens in about one step of
                // 200, or some seven times per kind. In between, edits pile up on the same
                // dictionary.
                if (pick(20)) break;
                model = Model(before);
                d = bulk(pick(300), &model);
                break;
            default:  // lookups only, in the check
                break;
            }
            check(d.get(), model, step);
            // A failed ASSERT inside check returns only from the lambda. Without this test the
            // loop would go on with a dictionary and a model that no longer agree.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(DictDeathTest, PreconditionsAbortWithTheirText)
{
    // Each entry breaks a precondition and names the condition that must appear in the abort
    // report. Where two are broken, as in pbDictExclude with a null dictionary and a null source,
    // the text also fixes which is checked first.
    struct Case { void (*run)(); const char *expression; } cases[] = {
        {[] { pbDictLength(nullptr); }, "dict"},
        {[] { pbDict *d = nullptr; pbDictSetObjKey(&d, str("k").obj(), str("v").obj()); }, "*dict"},
        {[] { Dict d = emptyDict(); pbDictSetObjKey(d.ptr(), nullptr, str("v").obj()); }, "key"},
        {[] { Dict d = emptyDict(); pbDictSetObjKey(d.ptr(), str("k").obj(), nullptr); }, "value"},
        {[] { Dict d = emptyDict(); pbDictKeyAt(d.get(), 0); }, "idx < dict->length"},
        {[] { Dict d = dictOf(0, 1); pbDictDelAt(d.ptr(), 1); }, "idx < (*dict)->length"},
        {[] { Dict d = emptyDict(); pbDictInclude(d.ptr(), nullptr, PB_FALSE); }, "src"},
        {[] { pbDict *d = nullptr; pbDictExclude(&d, nullptr); }, "*dest"},
        {[] {
             Vec k = pb::adopt(pbVectorCreateFromObj(str("k").obj()));
             pbDictCreateWithKeysAndValues(k.get(), pb::adopt(pbVectorCreate()).get());
         },
         "pbVectorLength( keysVector ) == pbVectorLength( valuesVector )"},
    };
    // EXPECT_DEATH runs each call in a child process, so the abort does not end the test program
    // and the remaining cases still run.
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport("source/pb/base/pb_dict", c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_dict_test

/* Random tag sets, matches and rewrites against std::set models written from the definitions, store
   round trips of random objects, and the text form of random texts. */
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "tag_test_support.h"

namespace pb_tag_model_test {

namespace {

using pbtest::encoded;
using pbtest::str;
using pbtest::TagSet;
using Model = std::set<std::string>;

class TagModelTest : public pbtest::TagObjectsTest {
protected:
    std::mt19937_64 rng{20260};
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    bool coin() { return below(2) == 0; }
};

const std::vector<std::string> kAlphabet = {"a", "b", "aB", "ab", "a___B", "tls13"};

TagSet fromModel(const Model &m)
{
    TagSet ts = pb::adopt(pbTagSetCreate());
    for (const std::string &t : m) pbTagSetSetTag(ts.ptr(), str(t).get());
    return ts;
}

/* The model's text form: its tags in order, single blanks between. */
std::string joined(const Model &m)
{
    std::string out;
    for (const std::string &t : m) out += (out.empty() ? "" : " ") + t;
    return out;
}

TEST_F(TagModelTest, AlgebraMatchesAndRewritesAgreeWithTheModel)
{
    auto randomModel = [&] {
        Model m;
        for (const std::string &t : kAlphabet)
            if (below(3) == 0) m.insert(t);
        return m;
    };
    for (int round = 0; round < 2000; round++) {
        const Model a = randomModel(), b = randomModel();
        TagSet ta = fromModel(a), tb = fromModel(b);
        ASSERT_EQ(encoded(ta.get()), joined(a));

        Model uni, diff, inter;
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::inserter(uni, uni.end()));
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(diff, diff.end()));
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(inter, inter.end()));
        TagSet inc = ta, exc = ta, isc = ta;
        pbTagSetInclude(inc.ptr(), tb.get());
        pbTagSetExclude(exc.ptr(), tb.get());
        pbTagSetIntersect(isc.ptr(), tb.get());
        ASSERT_EQ(encoded(inc.get()), joined(uni));
        ASSERT_EQ(encoded(exc.get()), joined(diff));
        ASSERT_EQ(encoded(isc.get()), joined(inter));
        ASSERT_EQ(pbTagSetDisjoint(ta.get(), tb.get()), inter.empty());
        ASSERT_EQ(encoded(ta.get()), joined(a));
        ASSERT_EQ(pbTagSetEquals(ta.get(), tb.get()), a == b);

        // Match: rule a against set b.
        const PB_INT type = (PB_INT)below(4);
        pb::Ref<pbTagMatch> m = pb::adopt(pbTagMatchCreate());
        pbTagMatchSetType(m.ptr(), type);
        pbTagMatchSetTagSet(m.ptr(), ta.get());
        bool want;
        if (a.empty())
            want = true;
        else if (type == PB_TAG_MATCH_TYPE_OR)
            want = !inter.empty();
        else if (type == PB_TAG_MATCH_TYPE_XOR)
            want = inter.size() == 1;
        else if (type == PB_TAG_MATCH_TYPE_AND)
            want = inter.size() == a.size();
        else
            want = inter.empty();
        ASSERT_EQ(pbTagMatchTryMatch(m.get(), tb.get()), want) << type << " [" << joined(a) << "] [" << joined(b) << "]";

        // Rewrite of set b: operations set in random order, a later one replacing an earlier one.
        const bool clear = coin();
        std::map<std::string, PB_INT> ops;
        pb::Ref<pbTagRewrite> rw = pb::adopt(pbTagRewriteCreate());
        pbTagRewriteSetClear(rw.ptr(), clear);
        for (size_t n = below(8); n > 0; n--) {
            const std::string &tag = kAlphabet[below(kAlphabet.size())];
            const PB_INT opType = (PB_INT)below(3);
            ops[tag] = opType;
            auto op = pb::adopt(pbTagRewriteOperationCreate(opType, str(tag).get()));
            pbTagRewriteSetOperation(rw.ptr(), op.get());
        }
        Model out = clear ? Model() : b;
        for (auto &[tag, opType] : ops) {
            const bool keep = opType == PB_TAG_REWRITE_OPERATION_TYPE_SET ||
                              (opType == PB_TAG_REWRITE_OPERATION_TYPE_PASSTHROUGH && b.count(tag));
            if (keep)
                out.insert(tag);
            else
                out.erase(tag);
        }
        TagSet applied = pb::adopt(pbTagRewriteApply(rw.get(), tb.get()));
        ASSERT_EQ(encoded(applied.get()), joined(out)) << joined(b);
        ASSERT_EQ(encoded(tb.get()), joined(b));
        ASSERT_EQ(pbTagRewriteOperationsLength(rw.get()), (PB_INT)ops.size());
    }
}

/* A store through the standard text and back, so the round trip also covers what a file keeps. */
pb::Ref<pbStore> throughText(pbStore *store)
{
    auto text = pb::adopt(pb___StoreEncodeStandardToBuffer(store));
    auto result = pb::adopt(pb___StoreDecodeStandard(text.get(), nullptr));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

TEST_F(TagModelTest, StoresRoundTrip)
{
    const std::vector<std::string> comments = {"", " ", "a comment", "\"quoted\" {braces} [x]", "line\nbreak",
                                               "\xc3\xa4\xe2\x82\xac", "PB_TAG_COLOR_RED", "#", "null", "true", "-1"};
    auto randomDefinition = [&] {
        auto def = pb::adopt(pbTagDefinitionCreate(str(kAlphabet[below(kAlphabet.size())]).get()));
        if (coin()) pbTagDefinitionSetComment(def.ptr(), str(comments[below(comments.size())]).get());
        if (coin()) pbTagDefinitionSetColor(def.ptr(), (PB_INT)below(10));
        return def;
    };
    auto randomSet = [&] {
        TagSet ts = pb::adopt(pbTagSetCreate());
        for (const std::string &t : kAlphabet)
            if (coin()) pbTagSetSetTag(ts.ptr(), str(t).get());
        return ts;
    };
    for (int round = 0; round < 300; round++) {
        for (bool text : {false, true}) {
            auto def = randomDefinition();
            auto store = pb::adopt(pbTagDefinitionStore(def.get()));
            if (text) store = throughText(store.get());
            ASSERT_TRUE(store);
            auto def2 = pb::adopt(pbTagDefinitionTryRestore(store.get()));
            ASSERT_TRUE(def2);
            ASSERT_EQ(pbTagDefinitionCompare(def.get(), def2.get()), 0);

            auto set = pb::adopt(pbTagDefinitionSetCreate());
            for (size_t n = below(6); n > 0; n--) pbTagDefinitionSetSetDefinition(set.ptr(), randomDefinition().get());
            store = pb::adopt(pbTagDefinitionSetStore(set.get()));
            if (text) store = throughText(store.get());
            ASSERT_TRUE(store);
            ASSERT_EQ(pbTagDefinitionSetCompare(set.get(), pb::adopt(pbTagDefinitionSetRestore(store.get())).get()), 0);

            auto match = pb::adopt(pbTagMatchCreate());
            pbTagMatchSetType(match.ptr(), (PB_INT)below(4));
            pbTagMatchSetTagSet(match.ptr(), randomSet().get());
            store = pb::adopt(pbTagMatchStore(match.get()));
            if (text) store = throughText(store.get());
            ASSERT_TRUE(store);
            ASSERT_EQ(pbTagMatchCompare(match.get(), pb::adopt(pbTagMatchRestore(store.get())).get()), 0);

            auto rw = pb::adopt(pbTagRewriteCreate());
            pbTagRewriteSetClear(rw.ptr(), coin());
            for (size_t n = below(6); n > 0; n--) {
                auto op = pb::adopt(
                    pbTagRewriteOperationCreate((PB_INT)below(3), str(kAlphabet[below(kAlphabet.size())]).get()));
                pbTagRewriteSetOperation(rw.ptr(), op.get());
            }
            store = pb::adopt(pbTagRewriteStore(rw.get()));
            if (text) store = throughText(store.get());
            ASSERT_TRUE(store);
            ASSERT_EQ(pbTagRewriteCompare(rw.get(), pb::adopt(pbTagRewriteRestore(store.get())).get()), 0);
        }
    }
}

/* The tag rule written as a pattern: camel case, or the private form with one "___" after at most one
   capital and before a capital. */
bool validTag(const std::string &s)
{
    static const std::regex plain("[a-z][a-zA-Z0-9]*");
    static const std::regex priv("[a-z][a-z0-9]*([A-Z][a-z0-9]*)?___[A-Z][a-zA-Z0-9]*");
    return std::regex_match(s, plain) || std::regex_match(s, priv);
}

TEST_F(TagModelTest, EncodeOfDecodeIsTheValidTagsSortedAndUnique)
{
    const std::vector<std::string> pieces = {"a", "b", "zz", "aB", "a___B", "ab___Cd", "aBc___D", "a___b", "A",
                                             "1x", "a-b", "a_b", "\xc3\xa4", "x\xc3\xa4", "a__B", "tls13"};
    const std::string chars[] = {"a", "b", "B", "Z", "1", "_", "___", "-", "\t", "\xc3\xa4"};
    for (int round = 0; round < 3000; round++) {
        std::string text = std::string(below(3), ' ');
        Model valid;
        for (size_t n = below(8); n > 0; n--) {
            std::string part;
            if (coin()) {
                part = pieces[below(pieces.size())];
            } else {
                for (size_t k = 1 + below(6); k > 0; k--) part += chars[below(std::size(chars))];
            }
            if (validTag(part)) valid.insert(part);
            text += part + std::string(1 + below(3), ' ');
        }
        if (coin() && !text.empty()) text.pop_back();
        TagSet ts = pbtest::tags(text);
        ASSERT_EQ(encoded(ts.get()), joined(valid)) << '"' << text << '"';
    }
}

}  // namespace

}  // namespace pb_tag_model_test

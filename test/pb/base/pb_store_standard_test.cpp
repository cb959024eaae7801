/*
 * Tests the reader and writer of the standard store text against exact strings, exact error
 * positions and thousands of random stores. Table tests pass each text through outcome, which
 * decodes it and gives either a dump of the store or the error's name and position, and compare
 * that with a row wrapped in at. Writer tests compare the encoded bytes and often feed them back
 * to the reader, and the random test does so for generated trees. Positions are checked only where
 * the location headers are present, so the same tables serve both builds.
 */
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value_private.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_byte_sink.h"
#include "store_test_support.h"

/* Locations come with the parser location map; without it the reader's results carry none. */
#if __has_include("pb/io/pb_parser_location_map.h")
#include "pb/io/pb_location.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_level.h"

namespace pb_store_standard_test {
// With 1, the tests of lines and columns are compiled in and outcome appends the position to an
// error.
#define STORE_TEST_LOCATIONS 1
#else
// With 0, positions are neither produced nor expected: outcome leaves them off and at cuts them
// from the table rows.
#define STORE_TEST_LOCATIONS 0
#endif

namespace {

using pbtest::emptyArray;
using pbtest::emptyStore;
using pbtest::Store;
using pbtest::str;
using Result = pb::Ref<pbStoreDecodeResult>;

// Hands the base class the sorts whose objects these tests create. The location sort is listed
// only where its header was included, as the name is not declared otherwise.
class StoreStandardTest : public pbtest::LiveObjectsTest {
protected:
    StoreStandardTest()
        : LiveObjectsTest({pbStoreSort(), pb___StoreValueSort(), pbStoreDecodeErrorSort(), pbStoreDecodeResultSort(),
#if STORE_TEST_LOCATIONS
                           pbLocationSort(),
#endif
                           pbBufferSort()})
    {
    }
};

// Calls the standard reader directly, with no header handling and no guess at the encoding. A null
// base location makes line numbers start at 1.
Result decode(const std::string &text) { return pb::adopt(pb___StoreDecodeStandardBytes(text.data(), (PB_INT)text.size(), nullptr)); }

std::string encode(pbStore *store)
{
    auto buffer = pb::adopt(pb___StoreEncodeStandardToBuffer(store));
    // A refusal needs its own word, because an empty store is written as an empty string and the
    // two must not look alike.
    if (!buffer) return "<refused>";
    return std::string((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
}

/* A compact dump: {address=kind:text,...} for stores, [kind:text,...] for arrays; kinds n b i r p. */
std::string dump(pbStore *store)
{
    const bool array = pbStoreHints(store) & PB_STORE_HINT_ARRAY;
    std::string out = array ? "[" : "{";
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (i) out += ",";
        // Array members are told apart by position, so their addresses are left out.
        if (!array) out += pbtest::addressAt(store, i) + "=";
        pbObj *member = pb___StoreMemberAt(store, i);
        // A member is either a nested store or a value, and its sort says which. The casts below
        // rely on this test coming first.
        if (member->sort == pbStoreSort()) {
            out += dump((pbStore *)member);
            continue;
        }
        auto *value = (pb___StoreVal *)member;
        const PB_INT hints = pb___StoreValueHints(value);
        // The first matching hint wins, and a value with none of them is a plain text.
        out += hints & PB___STORE_VALUE_HINT_NULL   ? "n:"
               : hints & PB___STORE_VALUE_HINT_BOOL ? "b:"
               : hints & PB___STORE_VALUE_HINT_INT  ? "i:"
               : hints & PB___STORE_VALUE_HINT_REAL ? "r:"
                                                    : "p:";
        // Prints the text the value holds, not the text that was read: "1,5" shows as r:1.500000.
        out += pbtest::utf8(value->text);
    }
    return out + (array ? "]" : "}");
}

/* What a text decodes to: the dump, or the error's code name and line:column. */
std::string outcome(const std::string &text)
{
    Result r = decode(text);
    if (pbStoreDecodeResultIsSuccess(r.get())) return dump(pb::adopt(pbStoreDecodeResultStore(r.get())).get());
    auto error = pb::adopt(pbStoreDecodeResultError(r.get()));
    std::string out = pbtest::utf8(pb::adopt(pbStoreDecodeErrorCodeToString(pbStoreDecodeErrorCode(error.get()))).get());
    // Drops the common prefix, so that a row can say "END 1:2".
    out.erase(0, strlen("PB_STORE_DECODE_ERROR_CODE_"));
#if STORE_TEST_LOCATIONS
    auto location = pb::adopt(pbStoreDecodeErrorLocation(error.get()));
    // Some errors have no location, such as CHARSET, and then the name stands alone.
    if (location)
        out += " " + std::to_string(pbLocationLine(location.get())) + ":" + std::to_string(pbLocationColumn(location.get()));
#endif
    return out;
}

/* An expected outcome; its " line:column" only where the build has locations. */
std::string at(const std::string &expected)
{
    // "END 1:2" becomes "END" in a build without locations. A dump must pass whole, since it may
    // contain spaces of its own, and an error without a position has no space to cut at.
    if (STORE_TEST_LOCATIONS || expected.empty() || expected[0] == '{' || expected[0] == '[') return expected;
    return expected.substr(0, expected.find(' '));
}

TEST_F(StoreStandardTest, SingleTexts)
{
    // Brackets count only where a token starts. In "list [1 2]" the last text is "2]", so the
    // array is never closed and the input ends at column 11, one past its ten characters. "x {a
    // 1}" fails the same way. Only the lower-case words are booleans, a comma works as a decimal
    // point, and "1e5" stays a plain text. A bare "a" at the end of input is END, but with a line
    // end after it the error is NLF.
    struct Row { const char *text; const char *result; } rows[] = {
        {"a 1", "{a=i:1}"},
        {"a 007", "{a=i:7}"},
        {"a 1.5", "{a=r:1.500000}"},
        {"a 1,5", "{a=r:1.500000}"},
        {"a 1e5", "{a=p:1e5}"},
        {"a TRUE", "{a=p:TRUE}"},
        {"a true", "{a=b:true}"},
        {"a", "END 1:2"},
        {"a\nb 2", "NLF 2:1"},
        {"a 1 b 2", "UNEXPECTED 1:5"},
        {"list [ 1 2 3 ]", "{list=[i:1,i:2,i:3]}"},
        {"list [1 2]", "END 1:11"},
        {"x {a 1}", "END 1:8"},
        {"{ a 1 }", "{a=i:1}"},
        {"{ a 1 } x", "TRAILING 1:9"},
        {"[ ]", "[]"},
    };
    for (const Row &r : rows) EXPECT_EQ(outcome(r.text), at(r.result)) << r.text;
}

TEST_F(StoreStandardTest, FormsTheReaderAccepts)
{
    // A hash starts a comment only after white space, so "2#not" is one text. Carriage return,
    // vertical tab, form feed and the Unicode line ends each finish an entry, while no-break and
    // ideographic spaces only separate. Quoted "42" stays a text, and 400 nines, too many for an
    // integer, stay plain instead of overflowing. Two stores may use the same address inside, as x
    // and y both do.
    struct Row { std::string text; std::string result; } rows[] = {
        {"", "{}"},
        {"  \n\t\n# comment\n# last without line end", "{}"},
        {"\xEF\xBB\xBF" "a 1", "{a=i:1}"},
        {"a null\nb false\nc +7\nd -0\ne Null\nf 0x10\ng \"42\"", "{a=n:,b=b:false,c=i:7,d=i:0,e=p:Null,f=p:0x10,g=p:42}"},
        {"a 1 # comment\nb 2#not", "{a=i:1,b=p:2#not}"},
        {"a 1\rb 2\r\nc 3\x0b" "d 4\x0c" "e 5\xC2\x85" "f 6\xE2\x80\xA8g 7\xE2\x80\xA9h 8",
         "{a=i:1,b=i:2,c=i:3,d=i:4,e=i:5,f=i:6,g=i:7,h=i:8}"},
        {"a\xC2\xA0\xE3\x80\x80" "1", "{a=i:1}"},
        {"a [ 1 2\n 3 { b [] } [ \"x\" ]\n]", "{a=[i:1,i:2,i:3,{b=[]},[p:x]]}"},
        {"a {\n  b 1 }\n", "{a={b=i:1}}"},
        {"x { a 1 }\ny { a 2 }", "{x={a=i:1},y={a=i:2}}"},
        {"a \"q\\\"b\\\\s\\00000A\\00D800\\10FFFF\\0000e9\\0０００Ｅ９\"", ""},
        {"a -", "{a=p:-}"},
        {"a " + std::string(400, '9'), "{a=p:" + std::string(400, '9') + "}"},
        {"a x{y}z]", "{a=p:x{y}z]}"},
    };
    // The escape row: its text holds controls and a surrogate, so it is checked by code points.
    for (const Row &r : rows) {
        // An empty expected result marks the escape row, which is checked separately below.
        if (r.result.empty()) continue;
        EXPECT_EQ(outcome(r.text), r.result) << r.text;
    }
    // Index 10 is the escape row, so a row added above it has to move this number as well.
    Result escaped = decode(rows[10].text);
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(escaped.get()));
    auto value = pb::adopt(pbStoreValueCstr(pb::adopt(pbStoreDecodeResultStore(escaped.get())).get(), "a", -1));
    // Each escape is exactly six hex digits, which lets a digit follow without doubt. Lower-case
    // digits count, and so do full-width ones: the last escape mixes an ordinary 0 with five
    // full-width characters and still gives 0xE9. A lone surrogate is accepted this way.
    const std::vector<PB_CHAR> expected = {'q', '"', 'b', '\\', 's', 0x0A, 0xD800, 0x10FFFF, 0xE9, 0xE9};
    ASSERT_EQ(pbStringLength(value.get()), (PB_INT)expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pbStringBacking(value.get())));
}

TEST_F(StoreStandardTest, ErrorsAndTheirPositions)
{
    struct Row { std::string text; const char *result; } rows[] = {
        {"a/b 1", "ADDRESS 1:1"},
        {"a 1\nb 2\na 3", "DUPLICATE 3:1"},
        {"a 1\nsub {\n  a 1\n  a 2\n}", "DUPLICATE 4:3"},
        {"a \"x\\110000\"", "ESCAPE 1:6"},
        {"a \"x\\x\"", "ESCAPE 1:6"},
        {"a \"x\\00004\"", "ESCAPE 1:6"},
        {"a \"x\\", "ESCAPE 1:6"},
        {"a \"x\ty\"", "TOKEN 1:5"},
        {"a \"xy", "TOKEN 1:6"},
        {"\"a\" 1", "UNEXPECTED 1:1"},
        {"}", "UNEXPECTED 1:1"},
        {"  ]", "UNEXPECTED 1:3"},
        {"a }", "UNEXPECTED 1:4"},
        {"a ]", "UNEXPECTED 1:4"},
        {"[ 1 } ]", "UNEXPECTED 1:6"},
        {"a [ x", "END 1:6"},
        {"{ a 1 ", "END 1:7"},
        {"{ a 1 } # fine\n [", "TRAILING 2:2"},
        {"[ ] \"open", "TRAILING 1:5"},
        {"a # comment", "NLF 1:12"},
        {"a \"\xC0\xAF\"", "CHARSET"},
        {"a \"\xED\xA0\x80\"", "CHARSET"},
        {"a \xF4\x90\x80\x80", "CHARSET"},
        {"a \xE2\x82", "CHARSET"},
        {"a 1\r\nb", "END 2:2"},
    };
    for (const Row &r : rows) EXPECT_EQ(outcome(r.text), at(r.result)) << r.text;
}

TEST_F(StoreStandardTest, NestingLimitOfOneHundredLevels)
{
    // Arrays go on a single line and stores one to a line, so the two error positions below test
    // the column and the line count in turn. The outermost bracket is level 1.
    auto nested = [](int levels, bool arrays) {
        std::string text;
        for (int i = 0; i < levels; i++) text += arrays ? "[" : (i ? "a {\n" : "{\n");
        for (int i = 0; i < levels; i++) text += arrays ? "]" : "}\n";
        return text;
    };
    EXPECT_EQ(outcome(nested(100, true)).substr(0, 4), "[[[[");
    // The position is just after the bracket that goes too deep: the 101st is in column 101, so
    // the error is at 102.
    EXPECT_EQ(outcome(nested(101, true)), at("DEPTH 1:102"));
    EXPECT_EQ(outcome(nested(100, false)).substr(0, 6), "{a={a=");
    EXPECT_EQ(outcome(nested(101, false)), at("DEPTH 101:4"));

    // A bare top-level list is level 1 as well.
    std::string bare = "a ";
    // The store around "a" needs no braces but uses up one level, which leaves room for 99 arrays.
    for (int i = 0; i < 99; i++) bare += "[";
    for (int i = 0; i < 99; i++) bare += "]";
    EXPECT_EQ(outcome(bare).substr(0, 5), "{a=[[");
    // One more pair makes 100 arrays inside the store. The last bracket stands in column 102,
    // after the two characters of "a ", so the error is at 103.
    EXPECT_EQ(outcome("a [" + bare.substr(2) + "]"), at("DEPTH 1:103"));
}

#if STORE_TEST_LOCATIONS
TEST_F(StoreStandardTest, EveryStoreAndValueCarriesItsLocation)
{
    // The text starts with an empty line and uneven indents, so that no line and column here are
    // right by chance.
    Result r = decode("\n  a 1\n  b [ x\n     { c true } ]\n");
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(r.get()));
    Store s = pb::adopt(pbStoreDecodeResultStore(r.get()));
    auto where = [](pbLocation *location) {
        return std::to_string(pbLocationLine(location)) + ":" + std::to_string(pbLocationColumn(location));
    };
    EXPECT_EQ(where(pb::adopt(pbStoreLocation(s.get())).get()), "2:3");
    auto a = pb::adopt(pb___StoreValue(s.get(), str("a").get()));
    EXPECT_EQ(where(pb::adopt(pb___StoreValueLocation(a.get())).get()), "2:5");
    Store b = pb::adopt(pbStoreStoreCstr(s.get(), "b", -1));
    EXPECT_EQ(where(pb::adopt(pbStoreLocation(b.get())).get()), "3:5");
    auto x = pb::adopt(pb___StoreValueAt(b.get(), 0));
    EXPECT_EQ(where(pb::adopt(pb___StoreValueLocation(x.get())).get()), "3:7");
    Store c = pb::adopt(pbStoreStoreAt(b.get(), 1));
    EXPECT_EQ(where(pb::adopt(pbStoreLocation(c.get())).get()), "4:6");
    auto t = pb::adopt(pb___StoreValue(c.get(), str("c").get()));
    EXPECT_EQ(where(pb::adopt(pb___StoreValueLocation(t.get())).get()), "4:10");

    // The base location's line is the first line; a decoded store differs from the same tree built
    // by calls, which has no locations.
    auto base = pb::adopt(pbLocationCreateWithDescription(str("file").get()));
    pbLocationSetLine(base.ptr(), 10);
    auto text = std::string("a 1\nb 2");
    Result based = pb::adopt(pb___StoreDecodeStandardBytes(text.data(), (PB_INT)text.size(), base.get()));
    Store decoded = pb::adopt(pbStoreDecodeResultStore(based.get()));
    auto bValue = pb::adopt(pb___StoreValue(decoded.get(), str("b").get()));
    EXPECT_EQ(where(pb::adopt(pb___StoreValueLocation(bValue.get())).get()), "11:3");
    Store built = emptyStore();
    pbStoreSetValueIntCstr(built.ptr(), "a", -1, 1);
    pbStoreSetValueIntCstr(built.ptr(), "b", -1, 2);
    // Both trees hold the same members, so the locations alone make them differ. The random test
    // has to strip them before it compares.
    EXPECT_FALSE(pbStoreEquals(decoded.get(), built.get()));
}
#endif

TEST_F(StoreStandardTest, WriterLayout)
{
    Store s = emptyStore();
    pbStoreSetStoreCstr(s.ptr(), "empty", -1, emptyStore().get());
    Store list = emptyArray();
    pbStoreAppendValueInt(list.ptr(), 1);
    pbStoreAppendValueInt(list.ptr(), 2);
    pbStoreSetStoreCstr(s.ptr(), "list", -1, list.get());
    pbStoreSetValueCstr(s.ptr(), "name", -1, str("x").get());
    pbStoreSetValueIntCstr(s.ptr(), "port", -1, 5);
    Store sub = emptyStore();
    pbStoreSetValueBoolCstr(sub.ptr(), "a", -1, PB_TRUE);
    pbStoreSetStoreCstr(s.ptr(), "sub", -1, sub.get());
    // Everything here is compared byte for byte, padding included: name and port are followed by
    // two spaces, the one-letter address by one. An empty nested store stays on one line, while a
    // filled one puts each member on its own line, four spaces in.
    EXPECT_EQ(encode(s.get()), "empty {}\n"
                               "list [\n"
                               "    1\n"
                               "    2\n"
                               "]\n"
                               "name  \"x\"\n"
                               "port  5\n"
                               "sub {\n"
                               "    a true\n"
                               "}\n");

    // The byte-sink form writes the same bytes.
    auto sink = pb::adopt(pbBufferByteSinkCreate());
    auto bytes = pb::adopt(pbBufferByteSinkByteSink(sink.get()));
    EXPECT_TRUE(pb___StoreEncodeStandard(s.get(), bytes.get()));
    auto written = pb::adopt(pbBufferByteSinkBuffer(sink.get()));
    EXPECT_EQ(std::string((const char *)pbBufferBacking(written.get()), (size_t)pbBufferLength(written.get())),
              encode(s.get()));

    // An empty store needs no text at all, as the reader takes nothing for an empty store. An
    // empty top-level array must still write its brackets, or it would come back as a store.
    EXPECT_EQ(encode(emptyStore().get()), "");
    EXPECT_EQ(encode(emptyArray().get()), "[\n]\n");

    // Braced, the members go one level in; the reader takes it back.
    auto bracedSink = pb::adopt(pbBufferByteSinkCreate());
    // The braced form writes sub as the top level, so its member is indented although the store
    // itself is not nested.
    auto braced = pb::adopt(pbBufferByteSinkByteSink(bracedSink.get()));
    EXPECT_TRUE(pb___StoreEncodeStandardBraced(sub.get(), braced.get()));
    auto bracedText = pb::adopt(pbBufferByteSinkBuffer(bracedSink.get()));
    const std::string text((const char *)pbBufferBacking(bracedText.get()), (size_t)pbBufferLength(bracedText.get()));
    EXPECT_EQ(text, "{\n    a true\n}\n");
    EXPECT_EQ(outcome(text), "{a=b:true}");
    Store top = emptyArray();
    pbStoreAppendStore(top.ptr(), emptyArray().get());
    pbStoreAppendStore(top.ptr(), sub.get());
    pbStoreAppendValueNull(top.ptr());
    pbStoreAppendValueReal(top.ptr(), -0.5);
    // Inside an array, stores and arrays stand without an address, and an empty array closes on
    // the same line, unlike one at the top.
    EXPECT_EQ(encode(top.get()), "[\n    []\n    {\n        a true\n    }\n    null\n    -0.500000\n]\n");
}

TEST_F(StoreStandardTest, ValuesAsWritten)
{
    // The hint chooses the form and the text supplies the value. "42" without a hint is quoted,
    // since bare it would come back as an integer. An integer hint turns "0x10" into 16, but a
    // text that does not fit its hint, such as "nonsense", is written quoted rather than lost.
    // Control characters become six-digit escapes, 0x7F to 0x9F included, while the line separator
    // U+2028 goes out as it is because quotes protect it.
    struct Row { const char *text; PB_INT hints; const char *written; } rows[] = {
        {"42", 0, "\"42\""},
        {"42", PB___STORE_VALUE_HINT_INT, "42"},
        {"0x10", PB___STORE_VALUE_HINT_INT, "16"},
        {"nonsense", PB___STORE_VALUE_HINT_INT, "\"nonsense\""},
        {"TRUE", PB___STORE_VALUE_HINT_BOOL, "true"},
        {"0", PB___STORE_VALUE_HINT_BOOL, "false"},
        {"x", PB___STORE_VALUE_HINT_NULL, "null"},
        {"2,5", PB___STORE_VALUE_HINT_REAL, "2.500000"},
        {"NAN", PB___STORE_VALUE_HINT_REAL, "\"NAN\""},
        {"a\"b\\c#{}[]", 0, "\"a\\\"b\\\\c#{}[]\""},
        {"\x01\n\x7F\xC2\x85\xC2\x9F\xE2\x80\xA8", 0, "\"\\000001\\00000A\\00007F\\000085\\00009F\xE2\x80\xA8\""},
    };
    for (const Row &r : rows) {
        auto line = pb::adopt(pbStringCreate());
        auto value = pb::adopt(pb___StoreValueCreateWithHints(str(r.text).get(), r.hints));
        pb___StoreEncodeStandardValue(line.ptr(), value.get());
        EXPECT_EQ(pbtest::utf8(line.get()), r.written) << r.text;
    }

    // A surrogate goes out as a six-digit escape, never as encoded UTF-8, and reads back.
    const PB_CHAR lone[] = {'x', 0xDFFF, 0xD800, 'y'};
    // The surrogates stand low before high, so they do not form a pair and each has to survive by
    // itself.
    auto text = pb::adopt(pbStringCreateFromCharsCopy(lone, 4));
    Store s = emptyStore();
    pbStoreSetValueCstr(s.ptr(), "a", -1, text.get());
    EXPECT_EQ(encode(s.get()), "a \"x\\00DFFF\\00D800y\"\n");
    Result r = decode(encode(s.get()));
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(r.get()));
    auto back = pb::adopt(pbStoreValueCstr(pb::adopt(pbStoreDecodeResultStore(r.get())).get(), "a", -1));
    EXPECT_TRUE(pbStringEquals(back.get(), text.get()));

    // Plain 42 stays plain, an integer stays an integer, NaN comes back as a plain text.
    Store t = emptyStore();
    pbStoreSetValueCstr(t.ptr(), "p", -1, str("42").get());
    pbStoreSetValueIntCstr(t.ptr(), "i", -1, 42);
    pbStoreSetValueRealCstr(t.ptr(), "n", -1, NAN);
    // The members were set as p, i, n and come out in address order.
    EXPECT_EQ(outcome(encode(t.get())), "{i=i:42,n=p:NAN,p=p:42}");
}

// Wraps an empty store level by level, counting the innermost as 1: nestedStores(100) is the
// deepest tree the writer accepts.
Store nestedStores(int levels)
{
    Store s = emptyStore();
    for (int i = 1; i < levels; i++) {
        Store outer = emptyStore();
        pbStoreSetStoreCstr(outer.ptr(), "a", -1, s.get());
        s = outer;
    }
    return s;
}

TEST_F(StoreStandardTest, WriterRefusesWhatTheReaderWouldRefuse)
{
    EXPECT_EQ(pb___StoreEncodeStandardDepth(nestedStores(100).get(), 100), 100);
    // Counting stops one past the given limit, so 5000 levels report 101. The caller learns that
    // the tree is too deep without the whole of it being measured.
    EXPECT_EQ(pb___StoreEncodeStandardDepth(nestedStores(5000).get(), 100), 101);
    const std::string text = encode(nestedStores(100).get());
    EXPECT_EQ(outcome(text).substr(0, 6), "{a={a=");
    EXPECT_EQ(encode(nestedStores(101).get()), "<refused>");
    auto sink = pb::adopt(pbBufferByteSinkCreate());
    auto bytes = pb::adopt(pbBufferByteSinkByteSink(sink.get()));
    EXPECT_FALSE(pb___StoreEncodeStandard(nestedStores(101).get(), bytes.get()));
    // The refusal has to come before the first byte goes out, or the sink would be left holding
    // half a store.
    EXPECT_EQ(pbBufferLength(pb::adopt(pbBufferByteSinkBuffer(sink.get())).get()), 0);
    EXPECT_EQ(encode(nestedStores(5000).get()), "<refused>");
}

/* Random stores of every kind of member: decode(encode(x)) equals x, except that unmanaged arrays
   come back managed. Reals stay finite here: NaN is written quoted on purpose. */
class RandomStores {
public:
    // The sequence of stores depends on the seed alone, so a failure comes back on the next run
    // with the same index.
    explicit RandomStores(uint64_t seed) : rng_(seed) {}

    Store make(int depth)
    {
        // Kind 0 builds an array by appending, and kind 1 sets members by address and is marked as
        // an array afterwards. Kinds 2 and 3 are ordinary stores, which makes them half of all
        // cases.
        const PB_INT kind = pick(4);
        Store s = kind == 0 ? emptyArray() : emptyStore();
        const PB_INT n = pick(6);
        for (PB_INT i = 0; i < n; i++) {
            if (kind == 0) {
                appendRandom(s, depth);
            } else {
                setRandom(s, address(), depth);
            }
        }
        // An empty store is not marked, so arrays of this second kind have at least one member.
        if (kind == 1 && pbStoreLength(s.get()) > 0) pbStoreSetHints(s.ptr(), PB_STORE_HINT_ARRAY);
        return s;
    }

    /* What the reader gives back for a written store. */
    static Store expected(pbStore *store)
    {
        auto copy = pb::retain(store);
        // The text has one form for arrays, so whatever array hints the store had, the reader
        // gives it 3.
        if (pbStoreHints(copy.get()) & PB_STORE_HINT_ARRAY) pbStoreSetHints(copy.ptr(), 3);
        for (PB_INT i = 0; i < pbStoreLength(copy.get()); i++) {
            pbObj *member = pb___StoreMemberAt(copy.get(), i);
            // Nested stores need the same change. Each is put back at its own index, so the order
            // and the number of members stay as they were.
            if (member->sort == pbStoreSort()) pbStoreSetStoreAt(copy.ptr(), i, expected((pbStore *)member).get());
        }
        return copy;
    }

    // Decoded stores and values carry locations that built ones lack, and equality counts them.
    // They have to be removed at every level, from values as well as stores, before a comparison
    // means anything.
    static Store withoutLocations(pbStore *store)
    {
        auto copy = pb::retain(store);
        pbStoreDelLocation(copy.ptr());
        for (PB_INT i = 0; i < pbStoreLength(copy.get()); i++) {
            pbObj *member = pb___StoreMemberAt(copy.get(), i);
            if (member->sort == pbStoreSort()) {
                pbStoreSetStoreAt(copy.ptr(), i, withoutLocations((pbStore *)member).get());
            } else {
                auto value = pb::retain((pb___StoreVal *)member);
                pb___StoreValueDelLocation(value.ptr());
                pb___StoreSetValueAt(copy.ptr(), i, value.get());
            }
        }
        return copy;
    }

private:
    // Gives a number from 0 to n - 1. n must be above zero, because it is the divisor.
    PB_INT pick(PB_INT n) { return (PB_INT)(rng_() % (uint64_t)n); }

    pb::Ref<pbString> address()
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.";
        std::string a;
        // The alphabet has 65 characters and an address one to five of them. Two draws may agree,
        // and then the later member takes the place of the earlier, so a store can end up with
        // fewer than n members.
        for (PB_INT k = 0, len = 1 + pick(5); k < len; k++) a += alphabet[pick(65)];
        return str(a);
    }

    pb::Ref<pbString> text()
    {
        // Gathers what the reader or writer treats specially: control characters, line separators,
        // surrogates, quotes, brackets, the hash and the byte order mark. The few ordinary
        // characters let numbers and words form around them.
        static const PB_CHAR specials[] = {0x00, 0x09, 0x0A, 0x0D, 0x1F, 0x7F, 0x85, 0x9F, 0xA0, 0x2028, 0x2029,
                                           0xD800, 0xDBFF, 0xDC00, 0xDFFF, '"', '\\', '#', '{', '}', '[', ']',
                                           ' ', 0xFEFF, 0x10FFFF, 0x3000, 'x', '7', '.', ','};
        std::vector<PB_CHAR> chs;
        for (PB_INT k = 0, len = pick(12); k < len; k++) {
            const PB_INT choice = pick(4);
            // One time in four any code up to 0x10FFFF is drawn, surrogates included; 0x110000 is
            // the first value past the range.
            if (choice == 0) chs.push_back((PB_CHAR)pick(0x110000));
            else chs.push_back(specials[pick(sizeof specials / sizeof specials[0])]);
        }
        return pb::adopt(pbStringCreateFromCharsCopy(chs.data(), (PB_INT)chs.size()));
    }

    PB_REAL real()
    {
        switch (pick(4)) {
        // Gives -1000.000 to 999.999 in steps of a thousandth.
        case 0: return (PB_REAL)(PB_INT)(rng_() % 2000000) / 1000.0 - 1000.0;
        // Shifting by 11 leaves 53 bits, as many as a double holds exactly. They are then scaled
        // down by up to 2^59, so some values are close to zero.
        case 1: return std::ldexp((PB_REAL)(PB_INT)(rng_() >> 11), -(int)pick(60)) * (pick(2) ? 1 : -1);
        case 2: return (PB_REAL)pick(100);
        // The largest value is below 2^53 times 2^199, or 2^252, far from overflow, so no infinity
        // can arise.
        default: return std::ldexp((PB_REAL)(rng_() >> 11), (int)pick(200));
        }
    }

    PB_INT integer()
    {
        // Draws from the values around zero, the two ends of the range and any 64-bit pattern,
        // since signs and limits are where writing and reading integers tend to go wrong.
        switch (pick(3)) {
        case 0: return pick(3) - 1;
        case 1: return pick(2) ? PB_INT_MAX : PB_INT_MIN;
        default: return (PB_INT)rng_();
        }
    }

    void setRandom(Store &s, const pb::Ref<pbString> &a, int depth)
    {
        // Choices 6 and 7 add a nested store and exist only while depth is above zero, which is
        // what ends the recursion. Plain text has two cases, so it comes up twice as often as any
        // other value.
        switch (pick(depth > 0 ? 8 : 6)) {
        case 0: pbStoreSetValue(s.ptr(), a.get(), text().get()); break;
        case 1: pbStoreSetValueNull(s.ptr(), a.get()); break;
        case 2: pbStoreSetValueBool(s.ptr(), a.get(), (PB_BOOL)pick(2)); break;
        case 3: pbStoreSetValueInt(s.ptr(), a.get(), integer()); break;
        case 4: pbStoreSetValueReal(s.ptr(), a.get(), real()); break;
        case 5: pbStoreSetValue(s.ptr(), a.get(), text().get()); break;
        default: pbStoreSetStore(s.ptr(), a.get(), make(depth - 1).get()); break;
        }
    }

    void appendRandom(Store &s, int depth)
    {
        switch (pick(depth > 0 ? 8 : 6)) {
        case 0: pbStoreAppendValue(s.ptr(), text().get()); break;
        case 1: pbStoreAppendValueNull(s.ptr()); break;
        case 2: pbStoreAppendValueBool(s.ptr(), (PB_BOOL)pick(2)); break;
        case 3: pbStoreAppendValueInt(s.ptr(), integer()); break;
        case 4: pbStoreAppendValueReal(s.ptr(), real()); break;
        // Adding 1 allows a position after the last member and keeps the argument of pick above
        // zero when the array is still empty.
        case 5: pbStoreInsertValue(s.ptr(), pick(pbStoreLength(s.get()) + 1), text().get()); break;
        default: pbStoreAppendStore(s.ptr(), make(depth - 1).get()); break;
        }
    }

    std::mt19937_64 rng_;
};

TEST_F(StoreStandardTest, RandomStoresReadBackEqual)
{
    // A fixed seed keeps the run repeatable, and depth 3 allows trees of up to four levels, well
    // inside the nesting limit.
    RandomStores random(20261212);
    for (int i = 0; i < 10000; i++) {
        Store s = random.make(3);
        const std::string text = encode(s.get());
        Result r = decode(text);
        ASSERT_TRUE(pbStoreDecodeResultIsSuccess(r.get())) << i << "\n" << text << "\n" << outcome(text);
        Store back = RandomStores::withoutLocations(pb::adopt(pbStoreDecodeResultStore(r.get())).get());
        // The two sides are adjusted for different reasons: the decoded one loses its locations,
        // the original gets the array hints the reader sets.
        ASSERT_TRUE(pbStoreEquals(back.get(), RandomStores::expected(s.get()).get()))
            << i << "\n" << text << "\n" << dump(back.get()) << "\n" << dump(s.get());
    }
}

TEST_F(StoreStandardTest, DecodeErrorsAndResults)
{
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreDecodeErrorCodeMessageText(13)).get()), "non-object/array JSON value");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreDecodeErrorCodeMessageText(14)).get()), "invalid binary store encoding");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreDecodeErrorCodeMessageText(0)).get()), "header malformed");
    EXPECT_EQ(pbStoreDecodeErrorCodeFromString(str("PB_STORE_DECODE_ERROR_CODE_NLF").get()), 7);
    // Spaces around a name are ignored.
    EXPECT_EQ(pbStoreDecodeErrorCodeFromString(str(" PB_STORE_DECODE_ERROR_CODE_DEPTH ").get()), 11);
    // An unknown name and a number past the last code, 14, both give -1. Turning such a number
    // into a string or an error aborts instead, as the death test shows.
    EXPECT_EQ(pbStoreDecodeErrorCodeFromString(str("PB_STORE_DECODE_ERROR_CODE_NONE").get()), -1);
    EXPECT_EQ(pbStoreDecodeErrorCodeFromString(str("14").get()), 14);
    EXPECT_EQ(pbStoreDecodeErrorCodeFromString(str("15").get()), -1);

    Result r = decode("a 1\n  b");
    auto error = pb::adopt(pbStoreDecodeResultError(r.get()));
    ASSERT_TRUE(error);
    EXPECT_TRUE(pbStoreDecodeResultIsError(r.get()));
    EXPECT_FALSE(pbStoreDecodeResultHasStore(r.get()));
    EXPECT_FALSE(pbStoreDecodeResultHasHeader(r.get()));
    EXPECT_FALSE(pbStoreDecodeErrorHasHeaderDecodeError(error.get()));
    EXPECT_FALSE(pbStoreDecodeErrorHasJsonDecodeError(error.get()));
#if STORE_TEST_LOCATIONS
    auto message = pb::adopt(pbStoreDecodeErrorToMessage(error.get()));
    EXPECT_EQ(pbMessageLevel(message.get()), PB_MESSAGE_LEVEL_ERROR);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbMessageText(message.get())).get()), "unexpected end of input");
    auto location = pb::adopt(pbMessageLocation(message.get()));
    EXPECT_EQ(pbLocationLine(location.get()), 2);
    EXPECT_EQ(pbLocationColumn(location.get()), 4);
#endif

    // The byte FF cannot occur in UTF-8, so this fails on the character set and has no place to
    // report.
    auto charset = pb::adopt(pbStoreDecodeResultError(decode("\xFF").get()));
    EXPECT_FALSE(pbStoreDecodeErrorHasLocation(charset.get()));

    Result ok = decode("a 1");
    EXPECT_TRUE(pbStoreDecodeResultIsSuccess(ok.get()));
    EXPECT_FALSE(pbStoreDecodeResultHasHeader(ok.get()));
    EXPECT_FALSE(pb::adopt(pbStoreDecodeResultError(ok.get())));
    // Errors and results compare by identity.
    auto e1 = pb::adopt(pbStoreDecodeErrorCreate(4, nullptr)), e2 = pb::adopt(pbStoreDecodeErrorCreate(4, nullptr));
    EXPECT_FALSE(pbStoreDecodeErrorEquals(e1.get(), e2.get()));
}

TEST(StoreStandardDeathTest, MisuseAborts)
{
    // None of the lambdas captures anything, so they fit the plain function pointer. Codes 15 and
    // -1 lie just outside the valid range of 0 to 14, and the remaining cases leave out a required
    // argument.
    struct Case { void (*run)(); const char *file; const char *expression; } cases[] = {
        {[] { pbStoreDecodeErrorCodeMessageText(15); }, "pb_store_decode_error_code", "PB_STORE_DECODE_ERROR_CODE_OK( code )"},
        {[] { pbStoreDecodeErrorCodeToString(-1); }, "pb_store_decode_error_code", "PB_STORE_DECODE_ERROR_CODE_OK( code )"},
        {[] { pbStoreDecodeErrorCreate(15, nullptr); }, "pb_store_decode_error", "PB_STORE_DECODE_ERROR_CODE_OK( code )"},
        {[] { pbStoreDecodeResultCreateSuccess(nullptr, nullptr); }, "pb_store_decode_result", "store"},
        {[] { pbStoreDecodeResultCreateError(nullptr); }, "pb_store_decode_result", "error"},
        {[] { pb___StoreDecodeStandard(nullptr, nullptr); }, "pb_store_decode_standard", "buffer"},
        {[] {
             // The sink is a real one, so that the missing store is the only thing the writer can
             // object to.
             auto sink = pb::adopt(pbBufferByteSinkCreate());
             pb___StoreEncodeStandard(nullptr, pb::adopt(pbBufferByteSinkByteSink(sink.get())).get());
         },
         "pb_store_encode_standard", "store"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/base/") + c.file, c.expression))
            << c.expression;
}

}  // namespace

}  // namespace pb_store_standard_test

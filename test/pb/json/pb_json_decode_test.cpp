#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "json_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_vector.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/json/pb_json_decode_private.h"
#include "pb/unicode/pb_unicode_normal_form.h"

namespace pb_json_decode_test {

namespace {

using namespace jsontest;

constexpr PB_INT kLoc = PB___JSON_FLAG_LOCATIONS;
constexpr PB_INT CHARSET = PB_JSON_DECODE_ERROR_CODE_CHARSET;
constexpr PB_INT TRAILING = PB_JSON_DECODE_ERROR_CODE_TRAILING;
constexpr PB_INT END = PB_JSON_DECODE_ERROR_CODE_END;
constexpr PB_INT TOKEN = PB_JSON_DECODE_ERROR_CODE_TOKEN;
constexpr PB_INT UNEXPECTED = PB_JSON_DECODE_ERROR_CODE_UNEXPECTED;
constexpr PB_INT DUPLICATE = PB_JSON_DECODE_ERROR_CODE_DUPLICATE;
constexpr PB_INT ESCAPE = PB_JSON_DECODE_ERROR_CODE_ESCAPE;
constexpr PB_INT DEPTH = PB_JSON_DECODE_ERROR_CODE_DEPTH;

std::string nested(int levels, const std::string &inner)
{
    return std::string((size_t)levels, '[') + inner + std::string((size_t)levels, ']');
}

/* Every error code at its position; columns count from 1 on the first line. */
TEST(JsonDecodeTest, ErrorsAtTheirPositions)
{
    struct Case {
        std::string text;
        PB_INT flags;
        PB_INT code;
        PB_INT column;
    } cases[] = {
        {"", 0, END, 1},
        {"   ", 0, END, 4},
        {"1 2", 0, TRAILING, 3},
        {"01", 0, TRAILING, 2},
        {"1.", 0, TRAILING, 2},
        {"1e", 0, TRAILING, 2},
        {"1e+", 0, TRAILING, 2},
        {"[01]", 0, UNEXPECTED, 3},
        {"[-01]", 0, UNEXPECTED, 4},
        {"[1.]", 0, TOKEN, 3},
        {"[0.5.3]", 0, TOKEN, 5},
        {"[1.e5]", 0, TOKEN, 3},
        {"[1234567890123456x]", 0, TOKEN, 18},
        {"-", 0, TOKEN, 1},
        {"-x", 0, TOKEN, 1},
        {"+1", 0, TOKEN, 1},
        {".5", 0, TOKEN, 1},
        {"nul", 0, TOKEN, 1},
        {"nulL", 0, TOKEN, 1},
        {"True", 0, TOKEN, 1},
        {"nullx", 0, TRAILING, 5},
        {"truefalse", 0, TRAILING, 5},
        {"12x", 0, TRAILING, 3},
        {"[12x]", 0, TOKEN, 4},
        {"\"a\tb\"", 0, TOKEN, 3},
        {"\"a\nb\"", 0, TOKEN, 3},
        {"\"abc", 0, TOKEN, 5},
        {"\"", 0, TOKEN, 2},
        {"\"\\x\"", 0, ESCAPE, 3},
        {"\"\\u12\"", 0, ESCAPE, 3},
        {"\"\\u12", 0, ESCAPE, 3},
        {"\"\\", 0, ESCAPE, 3},
        {"\"\\u00G0\"", 0, ESCAPE, 3},
        {"\"\\U00E9\"", 0, ESCAPE, 3},
        {":", 0, UNEXPECTED, 2},
        {"]", 0, UNEXPECTED, 2},
        {"}", 0, UNEXPECTED, 2},
        {",", 0, UNEXPECTED, 2},
        {"[", 0, END, 2},
        {"[1", 0, END, 3},
        {"[1,", 0, END, 4},
        {"[1,]", 0, UNEXPECTED, 5},
        {"[,1]", 0, UNEXPECTED, 3},
        {"[1 2]", 0, UNEXPECTED, 4},
        {"[1:2]", 0, UNEXPECTED, 3},
        {"[1}", 0, UNEXPECTED, 3},
        {"{", 0, END, 2},
        {"{,}", 0, UNEXPECTED, 2},
        {"{\"a\":1,}", 0, UNEXPECTED, 8},
        {"{\"a\" 1}", 0, UNEXPECTED, 6},
        {"{\"a\"}", 0, UNEXPECTED, 5},
        {"{\"a\":}", 0, UNEXPECTED, 7},
        {"{\"a\":1 \"b\":2}", 0, UNEXPECTED, 8},
        {"{1:2}", 0, UNEXPECTED, 2},
        {"{\"a\":1]", 0, UNEXPECTED, 7},
        {"{\"a\":1,\"a\":2}", 0, DUPLICATE, 13},
        {"{\"a\" : 1 , \"a\" : [2] }", 0, DUPLICATE, 21},
        {"[\"\\u00e9\" @]", 0, TOKEN, 11},
        {"[1 \"\\x\"]", 0, ESCAPE, 6},
        {"\xEF\xBB\xBF" "1", 0, TOKEN, 1},  // a mark in a text is no white space
        {"\xC2\xA0" "1", 0, TOKEN, 1},      // nor is a no-break space by default
        // A duplicate is found when its value ends: before a later error, outer objects first.
        {"{\"a\":1,\"a\":2,\"b\":x}", 0, DUPLICATE, 13},
        {"{\"a\":1,\"a\":2,\"b\":[1 2]}", 0, DUPLICATE, 13},
        {"{\"b\":{\"c\":1,\"c\":2},\"b\":3}", 0, DUPLICATE, 18},
        {"{\"a\":1,\"a\":2,\"b\":{\"c\":1,\"c\":2}}", 0, DUPLICATE, 13},
        {"{\"z\":1,\"a\":2,\"z\":3,\"a\":4}", 0, DUPLICATE, 19},
        {"[{\"a\":1},{\"b\":{\"c\":[],\"c\":{}}}]", 0, DUPLICATE, 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(decode(c.text, c.flags | kLoc).get()), (Outcome{c.code, 1, c.column}));
        // Without the location flag the same code, without location.
        EXPECT_EQ(outcome(decode(c.text, c.flags).get()), (Outcome{c.code, -1, -1}));
    }
}

TEST(JsonDecodeTest, ErrorsOnLaterLines)
{
    EXPECT_EQ(outcome(decode("{\n\t\"a\": 1,\n\t\"b\" 2\n}", kLoc).get()), (Outcome{UNEXPECTED, 3, 6}));
    EXPECT_EQ(outcome(decode("[\r\n1,\r\n", kLoc).get()), (Outcome{END, 3, 1}));
    // The base location gives the first line; the decode newline flags say what ends a line.
    auto base = pb::adopt(pbLocationCreate());
    pbLocationSetLine(base.ptr(), 10);
    auto opt = options(kLoc);
    pbJsonOptionsSetDecodeNlfFlags(opt.ptr(), PB_NLF_FLAG_LF);
    auto result = pb::adopt(pbJsonDecodeStringWithOptions(str("[1,\r2 3]").get(), opt.get(), base.get()));
    EXPECT_EQ(outcome(result.get()), (Outcome{UNEXPECTED, 10, 7}));
    auto message = pb::adopt(pbJsonDecodeErrorToMessage(pb::adopt(pbJsonDecodeResultError(result.get())).get()));
    auto messageText = pb::adopt(pbObjToString(pbMessageObj(message.get())));
    EXPECT_NE(pbtest::utf8(messageText.get()).find("unexpected JSON token"), std::string::npos);
}

TEST(JsonDecodeTest, Scalars)
{
    struct Case {
        std::string text, packed;
    } cases[] = {
        {" 1 ", "1"},
        {"\t\r\n-0.0e-0\n", "-0.0e-0"},
        {"1.50", "1.50"},
        {"1E+05", "1E+05"},
        {"null", "null"},
        {"true", "true"},
        {"false", "false"},
        {"\"\"", "\"\""},
        {"\"a/b\\/c\"", "\"a/b/c\""},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\"\\\\\\b\\f\\n\\r\\t\""},
        {"\"\\u0000\"", "\"\\u0000\""},
        {"\"\\u001f\\u007F\"", "\"\\u001F\x7F\""},
        {"\"\\u00E9\\u00e9\"", "\"\xC3\xA9\xC3\xA9\""},  // small hexadecimal digits always
        {"\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80\""},  // an escaped pair is one character
        {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\uD83D\"", "\"\\uD83D\""},                  // a lone surrogate stays one
        {"\"\\uDE00\\uD83D\"", "\"\\uDE00\\uD83D\""},
        {"\"\\uD83D\\u0041\"", "\"\\uD83DA\""},
        {"\"\\uD83Dx\\uDE00\"", "\"\\uD83Dx\\uDE00\""},
        {"\"\\uD83D\\uD83D\\uDE00\"", "\"\\uD83D\xF0\x9F\x98\x80\""},
        {"\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {" [ 1 , [ ] , { } ] ", "[1,[],{}]"},
        {"{\"b\":1,\"a\":2,\"\":3,\"ab\":4}", "{\"\":3,\"a\":2,\"ab\":4,\"b\":1}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto val = decoded(c.text);
        if (val) {
            EXPECT_EQ(packed(val.get()), c.packed);
        }
    }
    EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(decoded("\"\\uD83D\\uDE00\"").get())).get()), U"\U0001F600");
    auto lone = decoded("\"\\uD800\"");
    EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(lone.get())).get()), std::u32string(1, 0xD800));
}

TEST(JsonDecodeTest, HexadecimalDigits)
{
    // Fullwidth digits only with ANY_HEXDIG: U+FF10 is 0, U+FF45 is e.
    const std::string fullwidth = "\"\\u\xEF\xBC\x90\xEF\xBC\x90\xEF\xBD\x85\xEF\xBC\x99\"";
    EXPECT_EQ(outcome(decode(fullwidth, kLoc).get()), (Outcome{ESCAPE, 1, 3}));
    auto val = decoded(fullwidth, PB_JSON_FLAG_DECODE_ACCEPT_ANY_HEXDIG);
    EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(val.get())).get()), U"\u00E9");
    // Arabic-Indic digits have decimal values but are no hexadecimal digits.
    EXPECT_EQ(outcome(decode("\"\\u\xD9\xA0\xD9\xA0\xD9\xA0\xD9\xA1\"", PB_JSON_FLAG_DECODE_ACCEPT_ANY_HEXDIG).get()).code,
              ESCAPE);
}

TEST(JsonDecodeTest, AnyWhitespace)
{
    const std::string text = "\xE2\x80\x83[\xC2\xA0" "1\xE3\x80\x80]\xE2\x80\xA8";
    EXPECT_EQ(outcome(decode(text).get()).code, TOKEN);
    EXPECT_EQ(packed(decoded(text, PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE).get()), "[1]");
    // U+FEFF is white space in neither mode.
    EXPECT_EQ(outcome(decode("[1\xEF\xBB\xBF]", PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE).get()).code, TOKEN);
}

TEST(JsonDecodeTest, Normalize)
{
    // e + combining acute becomes U+00E9 in form C, in values and member names.
    const std::string text = "{\"e\xCC\x81\":\"e\xCC\x81\"}";
    EXPECT_EQ(packed(decoded(text).get()), text);
    EXPECT_EQ(packed(decoded(text, PB_JSON_FLAG_DECODE_NORMALIZE).get()), "{\"\xC3\xA9\":\"\xC3\xA9\"}");
    const std::string twice = "{\"\xC3\xA9\":1,\"e\xCC\x81\":2}";
    EXPECT_TRUE(pbJsonDecodeResultIsSuccess(decode(twice).get()));
    EXPECT_EQ(outcome(decode(twice, PB_JSON_FLAG_DECODE_NORMALIZE | kLoc).get()), (Outcome{DUPLICATE, 1, 14}));
    // Form D takes U+00E9 apart.
    auto opt = options(PB_JSON_FLAG_DECODE_NORMALIZE);
    pbJsonOptionsSetDecodeUnicodeNormalForm(opt.ptr(), PB_UNICODE_NORMAL_FORM_D);
    auto result = pb::adopt(pbJsonDecodeStringWithOptions(str("\"\\u00E9\"").get(), opt.get(), nullptr));
    EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(value(result.get()).get())).get()), U"e\u0301");
}

TEST(JsonDecodeTest, Depth)
{
    EXPECT_TRUE(pbJsonDecodeResultIsSuccess(decode(nested(50, "")).get()));
    EXPECT_TRUE(pbJsonDecodeResultIsSuccess(decode(nested(49, "1")).get()));
    EXPECT_EQ(outcome(decode(nested(50, "1"), kLoc).get()), (Outcome{DEPTH, 1, 51}));
    EXPECT_EQ(outcome(decode(nested(51, ""), kLoc).get()), (Outcome{DEPTH, 1, 51}));
    // After a comma the depth error is located just after it, before white space.
    EXPECT_EQ(outcome(decode("[1, 2]", kLoc, 1).get()), (Outcome{DEPTH, 1, 2}));
    EXPECT_EQ(outcome(decode("[[1], [ 2]]", kLoc, 2).get()), (Outcome{DEPTH, 1, 3}));
    EXPECT_EQ(outcome(decode("{\"a\": 1}", kLoc, 1).get()), (Outcome{DEPTH, 1, 6}));
    // A token that cannot be read is reported before the depth.
    EXPECT_EQ(outcome(decode("[@]", kLoc, 1).get()), (Outcome{TOKEN, 1, 2}));
    EXPECT_TRUE(pbJsonDecodeResultIsSuccess(decode("5", 0, 1).get()));
    EXPECT_EQ(outcome(decode("[5]", 0, 1).get()).code, DEPTH);
    // Store files read with 101 levels.
    EXPECT_TRUE(pbJsonDecodeResultIsSuccess(decode(nested(100, "{}"), 0, 101).get()));
    EXPECT_EQ(outcome(decode(nested(101, "1"), 0, 101).get()).code, DEPTH);
    // Deep nesting costs no machine stack: 200,000 levels under a large maximum.
    const int deep = 200000;
    auto result = decode(nested(deep, ""), 0, deep);
    ASSERT_TRUE(pbJsonDecodeResultIsSuccess(result.get()));
    // (the tree is released iteratively below, level by level, to keep the release shallow)
    auto val = value(result.get());
    result = nullptr;
    while (pbJsonValueArrayLength(val.get()) > 0) val = pb::adopt(pbJsonValueArrayAt(val.get(), 0));
    EXPECT_EQ(outcome(decode(std::string(deep, '[') + "1", 0, deep).get()).code, DEPTH);
}

TEST(JsonDecodeTest, LocationsOfValues)
{
    auto val = decoded("[1,\n {\"a\": true}]", kLoc);
    auto where = [](pbJsonValue *v) {
        auto location = pb::adopt(pbJsonValueLocation(v));
        if (!location) return std::string("none");
        return std::to_string(pbLocationLine(location.get())) + ":" + std::to_string(pbLocationColumn(location.get()));
    };
    EXPECT_EQ(where(val.get()), "1:1");
    EXPECT_EQ(where(pb::adopt(pbJsonValueArrayAt(val.get(), 0)).get()), "1:2");
    auto object = pb::adopt(pbJsonValueArrayAt(val.get(), 1));
    EXPECT_EQ(where(object.get()), "2:2");
    auto member = pb::adopt(pbJsonValueObjectMemberValueAt(object.get(), 0));
    EXPECT_EQ(where(member.get()), "2:8");
    // The shared true is not changed: the located one is a copy.
    auto shared = pb::adopt(pbJsonValueCreateTrue());
    EXPECT_NE(member.get(), shared.get());
    EXPECT_FALSE(pbJsonValueHasLocation(shared.get()));
    // Without the flag nothing has a location, and null, false and true are the shared ones.
    auto plain = decoded("[true]");
    EXPECT_FALSE(pbJsonValueHasLocation(plain.get()));
    EXPECT_EQ(pb::adopt(pbJsonValueArrayAt(plain.get(), 0)).get(), shared.get());
}

TEST(JsonDecodeTest, Buffers)
{
    auto bytes = [](const std::string &b) { return pb::adopt(pbBufferCreateFromBytesCopy(b.data(), (PB_INT)b.size())); };
    auto base = pb::adopt(pbLocationCreateWithDescription(str("file").get()));
    for (const std::string &bad : {std::string("[\"\xC3\"]"), std::string("\xFF"), std::string("\"\xED\xA0\x80\"")}) {
        auto result = pb::adopt(pbJsonDecode(bytes(bad).get(), base.get()));
        auto error = pb::adopt(pbJsonDecodeResultError(result.get()));
        ASSERT_TRUE(error);
        EXPECT_EQ(pbJsonDecodeErrorCode(error.get()), CHARSET);
        EXPECT_EQ(pb::adopt(pbJsonDecodeErrorLocation(error.get())).get(), base.get());
    }
    auto result = pb::adopt(pbJsonDecode(bytes("\xEF\xBB\xBF[1]").get(), nullptr));
    EXPECT_EQ(packed(value(result.get()).get()), "[1]");
    // With IGNORE_BYTE_ORDER_MARK the mark stays in the text and is no token.
    auto opt = options(0);
    pbJsonOptionsSetDecodeCharsetFlags(opt.ptr(), PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER |
                                                      PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK);
    result = pb::adopt(pbJsonDecodeWithOptions(bytes("\xEF\xBB\xBF[1]").get(), opt.get(), nullptr));
    EXPECT_EQ(outcome(result.get()).code, TOKEN);
    // Another character set: ISO 8859-1 bytes.
    pbJsonOptionsSetDecodeCharset(opt.ptr(), PB_CHARSET_ISO_8859_1);
    result = pb::adopt(pbJsonDecodeWithOptions(bytes("[\"\xE9\"]").get(), opt.get(), nullptr));
    EXPECT_EQ(packed(value(result.get()).get()), "[\"\xC3\xA9\"]");
}

/* The decoder reads UTF-8 bytes directly when no option needs code points; whatever the bytes, the
   outcome is that of decoding their text: the same value, or the same error. Documents are random,
   then edited with bytes that break UTF-8, strings and structure. */
TEST(JsonDecodeTest, BytesDecodeAsTheirText)
{
    std::mt19937_64 rng(8259);
    const std::string edits[] = {"\x80", "\xC3", "\xED\xA0\x80", "\xF0\x9F", "\xEF\xBB\xBF", "\xFF", "\"", "\\",
                                 "{", "]", ",", std::string(1, '\0'), "\x01", "\xC2\xA0", "\xEF\xBC\x91"};
    const PB_INT flagSets[] = {0, PB_JSON_FLAG_DECODE_NORMALIZE, PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE};
    const PB_INT charsetFlags[] = {0, PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS};
    int decodedValues = 0;
    for (int round = 0; round < 1500; round++) {
        std::string doc = randomDocument(rng, 4);
        if (round % 2) {
            for (int n = 1 + (int)(rng() % 3); n > 0; n--) {
                const size_t at = rng() % (doc.size() + 1);
                const std::string &edit = edits[rng() % std::size(edits)];
                if (rng() % 2 || at == doc.size()) doc.insert(at, edit);
                else doc.replace(at, 1, edit);
            }
        }
        auto buf = pb::adopt(pbBufferCreateFromBytesCopy(doc.data(), (PB_INT)doc.size()));
        for (PB_INT flags : flagSets)
            for (PB_INT csFlags : charsetFlags) {
                auto opt = options(flags);
                pbJsonOptionsSetDecodeCharsetFlags(opt.ptr(), csFlags);
                auto fromBytes = pb::adopt(pbJsonDecodeWithOptions(buf.get(), opt.get(), nullptr));
                auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_UTF_8, buf.get(), csFlags));
                if (!text) {
                    EXPECT_EQ(outcome(fromBytes.get()).code, CHARSET) << doc;
                    continue;
                }
                auto fromText = pb::adopt(pbJsonDecodeStringWithOptions(text.get(), opt.get(), nullptr));
                ASSERT_EQ(outcome(fromBytes.get()).code, outcome(fromText.get()).code) << doc << " flags " << flags;
                if (pbJsonDecodeResultIsSuccess(fromText.get())) {
                    EXPECT_EQ(packed(value(fromBytes.get()).get()), packed(value(fromText.get()).get())) << doc;
                    decodedValues++;
                }
            }
    }
    EXPECT_GT(decodedValues, 5000);  // the table is not all errors
}

/* Runs check with strings decoded and member names ranked the wide way where the processor has it,
   and again the way every processor has. */
void onBothPaths(void (*check)())
{
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide blocks where the processor has them" : "without wide blocks");
        const PB_BOOL was = pb___JsonDecodeSetWideBlocks(wide);
        check();
        pb___JsonDecodeSetWideBlocks(was);
    }
}

/* A string's bytes are checked sixteen, then one at a time: a sequence, escape, control byte,
   quotation mark or ill-formed byte at each place of the first block and across its end, in each
   place a string can be (packed in an array, a member's value, a name, alone, cut off at the end),
   decode from the bytes as from their text; the well-formed ones to their code points. */
void checkStringBytesAtEachPlace()
{
    struct Case {
        std::string bytes;
        std::u32string chars;  // empty: the string is refused, or not read as written
    };
    const Case cases[] = {
        {"\xC3\xA9", U"\u00E9"},          {"\xE2\x82\xAC", U"\u20AC"}, {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC3\xA9z\xE2\x82\xAC", U"\u00E9z\u20AC"}, {"\\n", U"\n"},    {"\\u00e9", U"\u00E9"},
        {"\\\"", U"\""},                  {"\\\\", U"\\"},             {"\x7F", U"\x7F"},
        {"\x01", U""},                    {"\x1F", U""},               {"\"", U""},
        {"\xFF", U""},                    {"\xC3", U""},               {"\xE2\x82", U""},
        {"\xC0\xAF", U""},                {"\xED\xA0\x80", U""},       {"\xF4\x90\x80\x80", U""},
        {"\x80", U""},                    {"\\x", U""},
    };
    const std::string fillers[] = {"abcdefghijklmnopq", "\xC3\xB1 a\xC3\xB1 a\xC3\xB1 a\xC3\xB1 a"};
    enum Read { kItem, kMember, kAlone, kNone };
    const std::pair<const char *, Read> places[] = {
        {"[\"%\"]", kItem}, {"{\"k\":\"%\"}", kMember}, {"{\"%\":1}", kNone}, {"\"%\"", kAlone}, {"[\"%", kNone}};
    const PB_INT charsetFlags = pbJsonOptionsDecodeCharsetFlags(options(0).get());
    int checked = 0;
    for (const Case &c : cases)
        for (const std::string &filler : fillers)
            for (size_t before = 0; before <= 16; before++)
                for (size_t after : {0, 1, 3, 17}) {
                    // Whole characters of the filler, at least n bytes of them.
                    auto cut = [&](size_t n) {
                        std::string out;
                        for (size_t i = 0; out.size() < n; i = (i + 1) % filler.size()) {
                            out += filler[i];
                            if ((unsigned char)filler[i] == 0xC3) out += filler[++i];
                        }
                        return out;
                    };
                    const std::string text = cut(before) + c.bytes + cut(after);
                    for (const auto &[place, read] : places) {
                        std::string doc = place;
                        doc.replace(doc.find('%'), 1, text);
                        auto buf = pb::adopt(pbBufferCreateFromBytesCopy(doc.data(), (PB_INT)doc.size()));
                        auto fromBytes = pb::adopt(pbJsonDecode(buf.get(), nullptr));
                        auto asText = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_UTF_8, buf.get(), charsetFlags));
                        if (!asText) {
                            EXPECT_EQ(outcome(fromBytes.get()).code, CHARSET) << doc;
                            continue;
                        }
                        auto fromText = decodeText(asText.get());
                        ASSERT_EQ(outcome(fromBytes.get()), outcome(fromText.get())) << doc;
                        if (!pbJsonDecodeResultIsSuccess(fromText.get())) continue;
                        auto got = value(fromBytes.get());
                        EXPECT_EQ(packed(got.get()), packed(value(fromText.get()).get())) << doc;
                        if (c.chars.empty() || read == kNone) continue;
                        const std::u32string want =
                            codePoints(str(cut(before)).get()) + c.chars + codePoints(str(cut(after)).get());
                        Value holder = read == kItem     ? pb::adopt(pbJsonValueArrayAt(got.get(), 0))
                                       : read == kMember ? pb::adopt(pbJsonValueObjectMemberValueAt(got.get(), 0))
                                                         : got;
                        EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(holder.get())).get()), want) << doc;
                        checked++;
                    }
                }
    EXPECT_GT(checked, 2000);  // the well-formed cases were read
}

TEST(JsonDecodeTest, StringBytesAtEachPlace) { onBothPaths(checkStringBytesAtEachPlace); }

/* Decodes doc from its bytes and from its text, the way of every processor: the same outcome, and
   the same value where it decodes. Whether it decoded. */
bool decodesAsFromText(const std::string &doc)
{
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(doc.data(), (PB_INT)doc.size()));
    auto fromBytes = pb::adopt(pbJsonDecode(buf.get(), nullptr));
    auto asText = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(
        PB_CHARSET_UTF_8, buf.get(), pbJsonOptionsDecodeCharsetFlags(options(0).get())));
    if (!asText) {
        EXPECT_EQ(outcome(fromBytes.get()).code, CHARSET) << doc;
        return false;
    }
    auto fromText = decodeText(asText.get());
    EXPECT_EQ(outcome(fromBytes.get()), outcome(fromText.get())) << doc;
    if (!pbJsonDecodeResultIsSuccess(fromText.get()) || !pbJsonDecodeResultIsSuccess(fromBytes.get())) return false;
    EXPECT_EQ(packed(value(fromBytes.get()).get()), packed(value(fromText.get()).get())) << doc;
    return true;
}

/* Strings of mixed scripts are checked and decoded a block of 16 bytes at a time: runs of two-,
   three- and four-byte sequences, with a piece (ill-formed sequences, controls, escapes) inserted
   at every byte of the first three blocks (between sequences or inside one, which cuts it) and the
   whole moved by up to three bytes, decode from the bytes as from their text; with room after the
   string and without. */
void checkMixedScriptBlocks()
{
    const std::string fillers[] = {
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE2\x82\xAC\xEF\xBF\xBD",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xDF\xBF" "c\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F",
    };
    const std::string pieces[] = {
        "",          "\x80",         "\xBF",         "\xC3",         "\xE2\x82",     "\xF0\x9F\x98", "\xC0\xAF",
        "\xC1\xBF",  "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xF8\x90\x80\x80", "\xFF", "\x01", "\x1F", "\"", "\\n", "\\u00e9", "\\q",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\\\\", "\\\"", "\\/", "\\\\\\n", "\\t\\r\\b\\f", "\\",
        "\\\x80", "\\\x01", "\\\xC3\xA9", "\\\"\\\\\\\"",
    };
    int decoded = 0;
    for (const std::string &filler : fillers)
        for (size_t shift = 0; shift < 4; shift++)
            for (size_t at = 0; at <= filler.size(); at++)
                for (const std::string &piece : pieces)
                    for (const char *room : {"", "                    "}) {
                        std::string text = std::string(shift, 'x') + filler;
                        text.insert(shift + at, piece);
                        decoded += decodesAsFromText("[\"" + text + "\",\"" + text + "\"]" + room);
                        if (::testing::Test::HasFailure()) return;
                    }
    EXPECT_GT(decoded, 2000);  // not all of them refused
}

TEST(JsonDecodeTest, MixedScriptBlocks) { onBothPaths(checkMixedScriptBlocks); }

/* Strings over two blocks of 64 bytes, which are classified at once and decoded sixteen bytes at a
   time: a piece at every byte (sequences cut at the edges of steps and blocks, escapes whose letter
   is in the next step or block, runs of backslashes, the string ending there) with the whole moved
   by up to three bytes decode from the bytes as from their text. */
void checkLongStringBlocks()
{
    const std::string fillers[] = {
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xCE\x95\xCE\xBB",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE2\x82\xAC\xEF\xBF\xBD",
        "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80",
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \\n\xDF\xBF\\\\",
    };
    const std::string pieces[] = {
        "", "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80",
        "\xF4\x90\x80\x80", "\x01", "\"", "\",\"", "\\n", "\\u00e9", "\\q", "\\",
        "\\\\", "\\\\\\", "\\\\\\\\", "\\\\\\\\\\\"", "\\\"\\\\",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
    };
    int decoded = 0;
    for (const std::string &filler : fillers) {
        std::string whole;
        while (whole.size() < 150) whole += filler;
        for (size_t shift = 0; shift < 4; shift++)
            for (size_t at = 0; at <= whole.size(); at++)
                for (const std::string &piece : pieces) {
                    std::string text = std::string(shift, 'x') + whole;
                    text.insert(shift + at, piece);
                    decoded += decodesAsFromText("[\"" + text + "\",\"" + text + "\"]");
                    if (::testing::Test::HasFailure()) return;
                }
    }
    EXPECT_GT(decoded, 10000);  // not all of them refused
}

TEST(JsonDecodeTest, LongStringBlocks) { onBothPaths(checkLongStringBlocks); }

/* Members come out in code point order whatever their order in the document: names that differ
   early or late, prefixes, controls, characters beyond the first plane, names too long to share,
   small objects and large ones. Repeated names share strings; all of them go with the document. */
void checkMembersInNameOrder()
{
    const std::string longName(70, 'q');
    const struct {
        std::string json;
        std::u32string text;
    } pool[] = {
        {"\"\"", U""},
        {"\"a\"", U"a"},
        {"\"ab\"", U"ab"},
        {"\"abc\"", U"abc"},
        {"\"abd\"", U"abd"},
        {"\"abcd\"", U"abcd"},
        {"\"abce\"", U"abce"},
        {"\"\\u0000\"", std::u32string(1, U'\0')},
        {"\"a\\u0000b\"", std::u32string(U"a") + U'\0' + U"b"},
        {"\"\xC3\xA9\"", U"\u00E9"},
        {"\"\\u00e9x\"", U"\u00E9x"},
        {"\"\xF0\x9F\x98\x80\"", U"\U0001F600"},
        {"\"\\uD83D\\uDE00a\"", U"\U0001F600a"},
        {"\"\\uFFFF\"", U"\uFFFF"},
        {"\"" + longName + "1\"", std::u32string(70, U'q') + U"1"},
        {"\"" + longName + "2\"", std::u32string(70, U'q') + U"2"},
        {"\"B\"", U"B"},
        {"\"b\\n\"", U"b\n"},
        {"\"~\"", U"~"},
        {"\"xyz\\u00e9\"", U"xyz\u00E9"},
        {"\"xyz\"", U"xyz"},
    };
    const PB_INT stringsBefore = pbSortObjects(&pb___sort_PB_STRING);
    std::mt19937_64 rng(2088);
    std::vector<std::vector<size_t>> objects;
    std::string json = "[";
    for (int o = 0; o < 300; o++) {
        std::vector<size_t> picks(std::size(pool));
        for (size_t i = 0; i < picks.size(); i++) picks[i] = i;
        std::shuffle(picks.begin(), picks.end(), rng);
        picks.resize(1 + rng() % picks.size());
        json += o ? ",{" : "{";
        for (size_t m = 0; m < picks.size(); m++) json += (m ? "," : "") + pool[picks[m]].json + ":" + std::to_string(m);
        json += "}";
        objects.push_back(picks);
    }
    json += "]";
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(json.data(), (PB_INT)json.size()));
    const Value docs[] = {value(pb::adopt(pbJsonDecode(buf.get(), nullptr)).get()), decoded(json)};
    for (const Value &doc : docs) {
        ASSERT_TRUE(doc);
        for (size_t o = 0; o < objects.size(); o++) {
            std::vector<std::u32string> expected;
            for (size_t pick : objects[o]) expected.push_back(pool[pick].text);
            std::sort(expected.begin(), expected.end());
            auto object = pb::adopt(pbJsonValueArrayAt(doc.get(), (PB_INT)o));
            std::vector<std::u32string> names;
            for (PB_INT m = 0; m < pbJsonValueObjectMembersLength(object.get()); m++)
                names.push_back(codePoints(pb::adopt(pbJsonValueObjectMemberNameAt(object.get(), m)).get()));
            ASSERT_EQ(names, expected) << "object " << o;
        }
    }
    // One string per short name in each document (but the empty one, which is the shared empty
    // string); long names are not shared.
    PB_INT longNames = 0;
    for (const auto &picks : objects)
        for (size_t pick : picks) longNames += pool[pick].text.size() > 64 ? 1 : 0;
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_STRING) - stringsBefore, 2 * ((PB_INT)std::size(pool) - 3 + longNames));
    for (const Value &doc : docs) const_cast<Value &>(doc) = nullptr;
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_STRING), stringsBefore);
}

TEST(JsonDecodeTest, MembersInNameOrder) { onBothPaths(checkMembersInNameOrder); }

/* Objects that repeat their names in one order are put in name order like any other: the same
   shape again, the same names in another order, with one more, with a duplicate in place of one,
   nested, names too long to share, under normalisation, and after more names than are shared. */
TEST(JsonDecodeTest, RepeatedMemberOrders)
{
    const std::string q(65, 'q');
    std::string many = "{";
    for (int i = 0; i < 1100; i++) many += (i ? ",\"n" : "\"n") + std::to_string(i) + "\":0";
    many += "}";
    const struct {
        std::string json;
        PB_INT flags;
        std::string packed;  // or empty for an error
        PB_INT code, column;
    } cases[] = {
        {R"([{"b":1,"a":2},{"b":3,"a":4},{"b":5,"a":6}])", 0, R"([{"a":2,"b":1},{"a":4,"b":3},{"a":6,"b":5}])", -1, 0},
        {R"([{"b":1,"a":2,"c":3},{"c":1,"b":2,"a":3},{"b":1,"a":2,"c":3}])", 0,
         R"([{"a":2,"b":1,"c":3},{"a":3,"b":2,"c":1},{"a":2,"b":1,"c":3}])", -1, 0},
        {R"([{"b":1,"a":2},{"b":1,"a":2,"0":3},{"b":1,"a":2}])", 0, R"([{"a":2,"b":1},{"0":3,"a":2,"b":1},{"a":2,"b":1}])", -1, 0},
        {R"([{"b":1,"a":2},{"b":1,"b":2}])", 0, "", DUPLICATE, 28},
        {R"([{"b":1,"a":2},{"a":1,"a":2}])", 0, "", DUPLICATE, 28},
        {R"([{"b":{"d":1,"c":2},"a":[{"d":3,"c":4}]},{"b":{"d":5,"c":6},"a":[]}])", 0,
         R"([{"a":[{"c":4,"d":3}],"b":{"c":2,"d":1}},{"a":[],"b":{"c":6,"d":5}}])", -1, 0},
        {"[{\"" + q + "2\":1,\"" + q + "1\":2},{\"" + q + "2\":3,\"" + q + "1\":4}]", 0,
         "[{\"" + q + "1\":2,\"" + q + "2\":1},{\"" + q + "1\":4,\"" + q + "2\":3}]", -1, 0},
        {R"([{"b":1,"e\u0301":2},{"b":3,"\u00e9":4}])", PB_JSON_FLAG_DECODE_NORMALIZE,
         "[{\"b\":1,\"\xC3\xA9\":2},{\"b\":3,\"\xC3\xA9\":4}]", -1, 0},
        {"[" + many + R"(,{"b":1,"a":2},{"b":3,"a":4},{"b":5,"b":6}])", 0, "", DUPLICATE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.substr(0, 80));
        auto buf = pb::adopt(pbBufferCreateFromBytesCopy(c.json.data(), (PB_INT)c.json.size()));
        Result results[] = {pb::adopt(pbJsonDecodeWithOptions(buf.get(), options(c.flags).get(), nullptr)),
                            decode(c.json, c.flags), decode(c.json, c.flags | kLoc)};
        for (const Result &result : results) {
            if (c.packed.empty()) {
                EXPECT_EQ(outcome(result.get()).code, c.code);
                continue;
            }
            ASSERT_TRUE(pbJsonDecodeResultIsSuccess(result.get()));
            EXPECT_EQ(packed(value(result.get()).get()), c.packed);
        }
        if (c.column) EXPECT_EQ(outcome(results[2].get()).column, c.column);
    }
}

/* Freeing a tree lets go of its objects' shared names in batches: with few names, some sharing a
   place in the batch, or more than it holds at once, nested or not, every name goes with the last
   reference to it, and one the caller still holds stays whole. */
TEST(JsonDecodeTest, SharedNamesGoWithTheirTree)
{
    for (const int distinct : {3, 1000, 3000}) {
        SCOPED_TRACE(distinct);
        const PB_INT stringsBefore = pbSortObjects(&pb___sort_PB_STRING);
        std::mt19937 rng(70);
        auto name = [](int n) { return "n" + std::to_string(n); };
        std::string json = "[";
        for (int o = 0; o < 400; o++) {
            json += o ? ",{" : "{";
            const int first = (int)(rng() % (unsigned)distinct), members = std::min(distinct, 5);
            for (int m = 0; m < members; m++) {
                json += (m ? ",\"" : "\"") + name((first + m * 7) % distinct) + "\":";
                json += m == 2 ? "{\"" + name((first + 1) % distinct) + "\":[1]}" : std::to_string(m);
            }
            json += "}";
        }
        Value doc = decoded(json + "]");
        ASSERT_TRUE(doc);
        auto first = pb::adopt(pbJsonValueArrayAt(doc.get(), 0));
        auto kept = pb::adopt(pbJsonValueObjectMemberNameAt(first.get(), 0));
        const std::u32string keptText = codePoints(kept.get());
        first = nullptr;
        doc = nullptr;
        EXPECT_EQ(codePoints(kept.get()), keptText);
        EXPECT_EQ(pbSortObjects(&pb___sort_PB_STRING), stringsBefore + 1) << "the held name alone";
        kept = nullptr;
        EXPECT_EQ(pbSortObjects(&pb___sort_PB_STRING), stringsBefore);
    }
}

TEST(JsonDecodeTest, ErrorsAndResults)
{
    auto error = pb::adopt(pbJsonDecodeErrorCreate(DEPTH, nullptr));
    EXPECT_FALSE(pbJsonDecodeErrorHasLocation(error.get()));
    auto result = pb::adopt(pbJsonDecodeResultCreateError(error.get()));
    EXPECT_TRUE(pbJsonDecodeResultIsError(result.get()));
    EXPECT_TRUE(pbJsonDecodeResultHasError(result.get()));
    EXPECT_FALSE(pbJsonDecodeResultHasValue(result.get()));
    EXPECT_FALSE(pbJsonDecodeResultValue(result.get()));
    auto other = pb::adopt(pbJsonDecodeErrorCreate(DEPTH, nullptr));
    EXPECT_FALSE(pbJsonDecodeErrorEquals(error.get(), other.get()));
    const char *messages[] = {"invalid charset encoding", "trailing content after JSON data", "unexpected end of input",
                              "invalid JSON token", "unexpected JSON token", "duplicate member name in JSON object",
                              "invalid escape sequence", "maximum nesting depth exceeded"};
    for (PB_INT code = 0; code < 8; code++) {
        EXPECT_EQ(pbtest::utf8(pb::adopt(pbJsonDecodeErrorCodeMessageText(code)).get()), messages[code]);
        auto name = pb::adopt(pbJsonDecodeErrorCodeToString(code));
        EXPECT_EQ(pbJsonDecodeErrorCodeFromString(name.get()), code);
    }
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbJsonDecodeErrorCodeToString(UNEXPECTED)).get()), "PB_JSON_DECODE_ERROR_CODE_UNEXPECTED");
    EXPECT_EQ(pbJsonDecodeErrorCodeFromString(str("PB_JSON_DECODE_ERROR_CODE_NONE").get()), -1);
}

TEST(JsonDecodeDeathTest, Misuse)
{
    EXPECT_DEATH(pbJsonDecodeErrorCreate(8, nullptr),
                 pbtest::abortReport("source/pb/json/pb_json_decode_error", "PB_JSON_DECODE_ERROR_CODE_OK( errCode )"));
    EXPECT_DEATH(pbJsonDecodeErrorCodeToString(-1),
                 pbtest::abortReport("source/pb/json/pb_json_decode_error_code", "PB_JSON_DECODE_ERROR_CODE_OK( ec )"));
    EXPECT_DEATH(pbJsonDecodeString(nullptr, nullptr), pbtest::abortReport("source/pb/json/pb_json_decode", "pbs"));
    EXPECT_DEATH(pbJsonDecode(nullptr, nullptr), pbtest::abortReport("source/pb/json/pb_json_decode", "buf"));
}

}  // namespace

}  // namespace pb_json_decode_test

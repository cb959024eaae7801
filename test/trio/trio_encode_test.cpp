/* The binary trace format's encoders: the byte vectors of each field form and record, the header's
   fixed prefix and its trace output store, every record of every version read back by the
   independent decoder (which refuses what is not a record), and the encoders' preconditions. */
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_internal.h"
#include "trio/base/trio_backend_encode_private.h"
#include "trio_test_support.h"

namespace trio_encode_test {
namespace {

using Buffer = pb::Ref<pbBuffer>;

// Bytes come out as two lower-case digits with one space between them, so byte n starts at
// character 3 * n and a run of k bytes is 3 * k - 1 characters long.
// HeaderPrefixAndTraceOutputStore cuts its slices with this arithmetic, so a change of the
// separator breaks it. An empty buffer gives an empty text.
std::string hex(pbBuffer *buf)
{
    std::string out;
    for (PB_INT i = 0; i < pbBufferLength(buf); i++) {
        // Room for the space, two digits and the terminating NUL; the first byte goes without the
        // space.
        char b[4];
        snprintf(b, sizeof b, i ? " %02x" : "%02x", (unsigned)pbBufferReadByte(buf, i));
        out += b;
    }
    return out;
}

// Takes over the reference an encoder returns. The adopting temporary lives until hex has
// returned, so the buffer is released only after it has been read.
std::string hexOf(pbBuffer *adopted) { return hex(pb::adopt(adopted).get()); }

pbString *str(const char *utf8) { return pbStringCreateFromCstr(utf8, -1); }
// Callers use the result as a temporary: the pointer from get() holds until the end of the full
// expression, which covers the encoder call it is an argument of.
pb::Ref<pbString> s(const char *utf8) { return pb::adopt(str(utf8)); }
// The bytes are copied, so the local vector may go when this returns. An empty list makes a buffer
// of length 0, which is not the same argument as a null buffer.
Buffer bytes(std::initializer_list<uint8_t> list)
{
    std::vector<uint8_t> v(list);
    return pb::adopt(pbBufferCreateFromBytesCopy(v.data(), (PB_INT)v.size()));
}
// Seconds since 1970 in UTC: 1573552800 is 2019-11-12 10:00:00, which the time sync case expects
// as 07 e3, 0b, 0c, 0a, 00 and 00.
pb::Ref<pbTime> utc(PB_INT timeT) { return pb::adopt(pbTimeTryCreateFromTimeT(timeT)); }
pb::Ref<trPropertyValue> intValue(PB_INT v) { return pb::adopt(trPropertyValueCreateInt(v)); }

// An integer is a count byte followed by that many big-endian bytes of its magnitude, and bit 7 of
// the count marks a negative. So 0 is a lone 00, 300 (0x012c) is 02 01 2c, and -86400 is 83 01 51
// 80.
TEST(TrioEncodeTest, RecordsAsBytes)
{
    // An optional field has a presence byte in front: 00 stands alone for null, 01 is followed by
    // the field. That keeps a null payload (00) apart from an empty one (01 00), where the second
    // 00 is the length.
    struct Case {
        const char *what;
        // Each case encodes inside its own call, so the strings, times and values it makes live
        // just long enough for the encoder.
        std::function<pbBuffer *()> encode;
        // A string is its length in code points, then the characters: one byte for ASCII,
        // otherwise three big-endian bytes with the top bit set. U+1F642 becomes 81 f6 42, and
        // together with U+10FFFF it counts as length 2, not as four UTF-16 units.
        const char *bytes;
    } cases[] = {
        {"int 0 as timestamp and index", [] { return trio___BackendEncode20191112StreamEnd(0, 0); }, "33 00 00"},
        {"int 5", [] { return trio___BackendEncode20191112StreamEnd(5, 0); }, "33 01 05 00"},
        {"int 300", [] { return trio___BackendEncode20191112StreamEnd(300, 0); }, "33 02 01 2c 00"},
        {"stream end, newest", [] { return trio___BackendEncode20191112StreamEnd(1000, 3); }, "33 02 03 e8 01 03"},
        {"stream end, middle", [] { return trio___BackendEncode20181004StreamEnd(1000, 3); }, "33 02 03 e8 01 03"},
        {"stream end, oldest", [] { return trio___BackendEncode20160816StreamEnd(1000, 3); }, "23 02 03 e8 01 03"},
        {"int -1 as a property value",
         [] { return trio___BackendEncode20191112StreamSetProperty(1, 2, s("p").get(), intValue(-1).get()); },
         "34 01 01 01 02 01 01 70 01 81 01"},
        {"most negative int",
         [] {
             // The magnitude here is 2^63, which no positive PB_INT can hold, so the case pins the
             // edge where a plain signed negation would overflow. Expected are count byte 88, then
             // 80 and seven zero bytes.
             return trio___BackendEncode20191112StreamSetProperty(1, 2, s("p").get(), intValue(PB_INT_MIN).get());
         },
         "34 01 01 01 02 01 01 70 01 88 80 00 00 00 00 00 00 00"},
        {"time sync: 86400000 and offset -86400",
         [] { return trio___BackendEncode20191112TimeSync(1000, utc(1573552800).get(), -86400); },
         "31 02 03 e8 04 05 26 5c 00 02 07 e3 01 0b 01 0c 01 0a 00 00 83 01 51 80"},
        {"time sync, oldest, offset +1",
         [] { return trio___BackendEncode20160816TimeSync(0, utc(0).get(), 1); },
         "21 00 04 05 26 5c 00 02 07 b2 01 01 01 01 00 00 00 01 01"},
        {"message without payload", [] { return trio___BackendEncode20191112StreamMessage(1, 2, nullptr, s("hi").get()); },
         "36 01 01 01 02 00 01 02 68 69"},
        {"message with payload",
         [] { return trio___BackendEncode20191112StreamMessage(1, 2, bytes({0xab, 0xcd}).get(), s("hi").get()); },
         "36 01 01 01 02 01 01 02 ab cd 01 02 68 69"},
        {"message with an empty payload and text",
         [] { return trio___BackendEncode20160816StreamMessage(1, 2, bytes({}).get(), s("").get()); },
         "26 01 01 01 02 01 00 00"},
        {"set link, no annotations, flag 4",
         [] { return trio___BackendEncode20191112StreamSetLink(1, 1, nullptr, 2, nullptr, 4); },
         "37 01 01 01 01 00 01 02 00 02"},
        {"set link, flag 1", [] { return trio___BackendEncode20191112StreamSetLink(1, 1, nullptr, 2, nullptr, 1); },
         "37 01 01 01 01 00 01 02 00 00"},
        {"set link, annotations, flag 2",
         [] { return trio___BackendEncode20191112StreamSetLink(1, 1, s("a").get(), 2, s("b").get(), 2); },
         "37 01 01 01 01 01 01 01 61 01 02 01 01 01 62 01"},
        {"set link, middle: no kind byte",
         [] { return trio___BackendEncode20181004StreamSetLink(1, 1, nullptr, 2, s("b").get()); },
         "37 01 01 01 01 00 01 02 01 01 01 62"},
        {"set link, oldest", [] { return trio___BackendEncode20160816StreamSetLink(1, 1, nullptr, 2, nullptr); },
         "27 01 01 01 01 00 01 02 00"},
        {"delete link", [] { return trio___BackendEncode20191112StreamDelLink(1, 1, s("a").get()); },
         "38 01 01 01 01 01 01 61"},
        {"U+00E9", [] { return trio___BackendEncode20191112StreamDelProperty(0, 0, s("\xC3\xA9").get()); },
         "35 00 00 01 01 80 00 e9"},
        {"U+1F642 and U+10FFFF",
         [] { return trio___BackendEncode20191112StreamDelProperty(0, 0, s("\xF0\x9F\x99\x82\xF4\x8F\xBF\xBF").get()); },
         "35 00 00 01 02 81 f6 42 90 ff ff"},
        {"empty string", [] { return trio___BackendEncode20160816StreamDelProperty(0, 0, s("").get()); }, "25 00 00 00"},
        {"tool-specific data without argument",
         [] { return trio___BackendEncode20181004ToolSpecificData(s("qjwo").get(), s("trLive").get(), nullptr); },
         "39 01 04 71 6a 77 6f 01 06 74 72 4c 69 76 65 00"},
        {"tool-specific data with argument",
         [] { return trio___BackendEncode20191112ToolSpecificData(s("x").get(), s("y").get(), bytes({7}).get()); },
         "39 01 01 78 01 01 79 01 01 01 07"},
    };
    // Whole records are compared, so a missing, additional or reordered byte fails the case, and
    // the message names it. In the link cases the last byte of the newest version is 00, 01 or 02
    // for flags 1, 2 and 4.
    for (const Case &c : cases) EXPECT_EQ(hexOf(c.encode()), c.bytes) << c.what;
}

TEST(TrioEncodeTest, StreamStartWritesTheIdentifierDigits)
{
    // A new identifier differs from run to run, so the expected bytes are built from its text and
    // cannot be a constant.
    auto ident = pb::adopt(pbIdentifierCreate());
    const std::string digits = pbtest::textOf(pbIdentifierString(ident.get()));
    // The length of the identifier's text as an integer: one byte, 0x20, for 32 digits.
    std::string expected = "01 20";
    for (char c : digits) {
        char b[4];
        // The step through unsigned char keeps a char with its top bit set from being
        // sign-extended into more than two digits.
        snprintf(b, sizeof b, " %02x", (unsigned)(unsigned char)c);
        expected += b;
    }
    // The two versions differ in the type byte alone, 22 against 32; timestamp 1, stream 2, the
    // digits and the title follow alike.
    EXPECT_EQ(hexOf(trio___BackendEncode20160816StreamStart(1, 2, ident.get(), s("t").get())),
              "22 01 01 01 02 " + expected + " 01 01 74");
    EXPECT_EQ(hexOf(trio___BackendEncode20191112StreamStart(1, 2, ident.get(), s("t").get())),
              "32 01 01 01 02 " + expected + " 01 01 74");
}

/* The bytes of a string as the writer encodes it (short texts only). */
std::string stringBytes(const std::string &ascii)
{
    // Holds the length prefix of five characters and its NUL, and is used again below for each
    // character once out has its own copy.
    char b[8];
    snprintf(b, sizeof b, "01 %02x", (unsigned)ascii.size());  // lengths below 256
    // Length 0 is a lone 00 without a count of 01, so the prefix made above does not fit an empty
    // text.
    std::string out = ascii.empty() ? "00" : b;
    for (char c : ascii) {
        snprintf(b, sizeof b, " %02x", (unsigned)(unsigned char)c);
        out += b;
    }
    return out;
}

// The prefix has fixed offsets because its strings have fixed lengths: 5 bytes up to the date, 2 +
// 8 for the date, then 2 + 32 for each identifier. That gives 5, 15, 49 and 83.
TEST(TrioEncodeTest, HeaderPrefixAndTraceOutputStore)
{
    // Two different identifiers, so that an encoder which swapped them would fail the comparisons
    // at bytes 15 and 49.
    auto system = pb::adopt(pbIdentifierCreate());
    auto trace = pb::adopt(pbIdentifierCreate());
    const std::string systemBytes = stringBytes(pbtest::textOf(pbIdentifierString(system.get())));
    const std::string traceBytes = stringBytes(pbtest::textOf(pbIdentifierString(trace.get())));
    struct Case {
        // A plain function pointer is enough here, since the three header encoders share one
        // signature.
        pbBuffer *(*encode)(pbIdentifier *, pbIdentifier *, trioFlags);
        const char *typeAndDate;
    } cases[] = {
        {trio___BackendEncode20160816Header, "20 51 4a 54 00 01 08 32 30 31 36 30 38 31 36"},
        {trio___BackendEncode20181004Header, "30 51 4a 54 00 01 08 32 30 31 38 31 30 30 34"},
        {trio___BackendEncode20191112Header, "30 51 4a 54 00 01 08 32 30 31 39 31 31 31 32"},
    };
    for (const Case &c : cases) {
        // Flags value 5 has two bits set, and the store is expected to hold their two names joined
        // by a bar.
        const std::string text = hexOf(c.encode(system.get(), trace.get(), 5));
        // Offsets 0, 5, 15, 49 and 83 of the fixed prefix, three characters per byte.
        EXPECT_EQ(text.substr(0, 15 * 3 - 1), c.typeAndDate);
        // 34 bytes are the two length bytes and the 32 digits; the - 1 leaves out the space before
        // the next byte.
        EXPECT_EQ(text.substr(15 * 3, 34 * 3 - 1), systemBytes);
        EXPECT_EQ(text.substr(49 * 3, 34 * 3 - 1), traceBytes);
        // A string of four characters, so six bytes with its length.
        EXPECT_EQ(text.substr(83 * 3, 6 * 3 - 1), "01 04 51 4a 57 4f");
        // The trace output store: two members, the flags text and then the time.
        const std::string flags = "01 02 " + stringBytes("trioFlags") + " 01 " +
                                  stringBytes("TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES") + " 00 " +
                                  stringBytes("trioTime") + " 01 ";
        // Searched for anywhere in the text, and the pattern ends just before the time's value,
        // because that value changes from call to call.
        EXPECT_NE(text.find(flags), std::string::npos) << c.typeAndDate;
    }
    // With no flag set the member is still written, with an empty text: its value is the single 00
    // after the 01.
    EXPECT_NE(hexOf(trio___BackendEncode20191112Header(system.get(), trace.get(), 0))
                  .find(stringBytes("trioFlags") + " 01 00 00 " + stringBytes("trioTime")),
              std::string::npos);

    // The oldest and the middle version differ in the type byte and the date only (the time may
    // pass a second between the two: take a pair made within one).
    std::string oldest, middle;
    // The time could also change within a later pair, so up to five are made. If none matches, the
    // last pair goes to the comparison below, which then fails.
    for (int attempt = 0; attempt < 5; attempt++) {
        oldest = hexOf(trio___BackendEncode20160816Header(system.get(), trace.get(), 2));
        middle = hexOf(trio___BackendEncode20181004Header(system.get(), trace.get(), 2));
        // Byte 15 is the first one after the date, and the identifiers and flags are the same in
        // both calls, so only the time can make the two tails differ.
        if (oldest.substr(15 * 3) == middle.substr(15 * 3)) break;
    }
    EXPECT_EQ(oldest.substr(15 * 3), middle.substr(15 * 3));
    // Starts behind the two digits of the type byte and covers the next nine bytes. The last three
    // of them are the characters 201, which both dates share; they part at the fourth digit of the
    // year.
    EXPECT_EQ(oldest.substr(2, 9 * 3), middle.substr(2, 9 * 3));
}

/* Every record of a version after its header, in one file; the lines the decoder must print. */
struct Sample {
    // Holds the references to the buffers until writeFile has written them out. Record i belongs
    // to line i.
    std::vector<Buffer> records;
    std::vector<std::string> lines;
};

/* The exported encoders of one version; the oldest has no tool-specific record, only the newest
   takes link flags. */
struct Encoders {
    pbBuffer *(*header)(pbIdentifier *, pbIdentifier *, trioFlags);
    pbBuffer *(*timeSync)(PB_INT, pbTime *, PB_INT);
    pbBuffer *(*streamStart)(PB_INT, PB_INT, pbIdentifier *, pbString *);
    pbBuffer *(*streamEnd)(PB_INT, PB_INT);
    pbBuffer *(*streamSetProperty)(PB_INT, PB_INT, pbString *, trPropertyValue *);
    pbBuffer *(*streamDelProperty)(PB_INT, PB_INT, pbString *);
    pbBuffer *(*streamMessage)(PB_INT, PB_INT, pbBuffer *, pbString *);
    // The two older encoders take no flags and are wrapped in lambdas that drop the last argument,
    // so this member cannot be one plain pointer type for all three versions.
    std::function<pbBuffer *(PB_INT, PB_INT, pbString *, PB_INT, pbString *, PB_INT)> streamSetLink;
    pbBuffer *(*streamDelLink)(PB_INT, PB_INT, pbString *);
    // Null for the oldest version, so a caller has to test it first, as sample does.
    pbBuffer *(*toolSpecificData)(pbString *, pbString *, pbBuffer *);
};

// The tables are filled by position, so a member added to Encoders needs its entry at the same
// place in each of the three lists.
Encoders encoders(trioVersion version)
{
    switch (version) {
    case TRIO_VERSION_20160816:
        return {trio___BackendEncode20160816Header, trio___BackendEncode20160816TimeSync,
                trio___BackendEncode20160816StreamStart, trio___BackendEncode20160816StreamEnd,
                trio___BackendEncode20160816StreamSetProperty, trio___BackendEncode20160816StreamDelProperty,
                trio___BackendEncode20160816StreamMessage,
                [](PB_INT t, PB_INT src, pbString *sa, PB_INT dest, pbString *da, PB_INT) {
                    // The unnamed last parameter, the link flags, ends here: this version has no
                    // field for them.
                    return trio___BackendEncode20160816StreamSetLink(t, src, sa, dest, da);
                },
                trio___BackendEncode20160816StreamDelLink, nullptr};
    case TRIO_VERSION_20181004:
        return {trio___BackendEncode20181004Header, trio___BackendEncode20181004TimeSync,
                trio___BackendEncode20181004StreamStart, trio___BackendEncode20181004StreamEnd,
                trio___BackendEncode20181004StreamSetProperty, trio___BackendEncode20181004StreamDelProperty,
                trio___BackendEncode20181004StreamMessage,
                [](PB_INT t, PB_INT src, pbString *sa, PB_INT dest, pbString *da, PB_INT) {
                    return trio___BackendEncode20181004StreamSetLink(t, src, sa, dest, da);
                },
                trio___BackendEncode20181004StreamDelLink, trio___BackendEncode20181004ToolSpecificData};
    // The newest version comes through the default, and so would a value that names none of the
    // three.
    default:
        return {trio___BackendEncode20191112Header, trio___BackendEncode20191112TimeSync,
                trio___BackendEncode20191112StreamStart, trio___BackendEncode20191112StreamEnd,
                trio___BackendEncode20191112StreamSetProperty, trio___BackendEncode20191112StreamDelProperty,
                trio___BackendEncode20191112StreamMessage, trio___BackendEncode20191112StreamSetLink,
                trio___BackendEncode20191112StreamDelLink, trio___BackendEncode20191112ToolSpecificData};
    }
}

// Builds a complete small trace: the header first, stream 0 started before the records that name
// it and ended last, with timestamps rising from 5 to 12. Both decoder tests rely on it being
// valid as it stands.
Sample sample(trioVersion version)
{
    const Encoders e = encoders(version);
    auto ident = pb::adopt(pbIdentifierCreate());
    auto inner = pb::adopt(pbStoreCreate());
    // A character beyond U+FFFF inside a nested store takes the three-byte character form through
    // the store encoding too.
    pbStoreSetValueCstr(inner.ptr(), "b", -1, s("\xF0\x9F\x98\x80").get());
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "a", -1, inner.get());
    // An empty value beside the nested store covers length 0 within a store.
    pbStoreSetValueCstr(store.ptr(), "c", -1, s("").get());
    auto storeValue = pb::adopt(trPropertyValueCreateStore(store.get()));
    // The expected line for the store property is made from this encoding, so that comparison
    // shows that the value gets through the record unchanged; it does not check the store encoding
    // by itself.
    auto storeBytes = pb::adopt(tr___PropertyValueEncode(storeValue.get()));
    Sample out;
    // Record and line are pushed together, which keeps the two vectors the same length and in the
    // same order. The record's reference passes to the sample.
    auto add = [&](pbBuffer *record, const std::string &line) {
        if (!record) return;
        out.records.push_back(pb::adopt(record));
        out.lines.push_back(line);
    };
    const bool newest = version == TRIO_VERSION_20191112;
    add(e.header(ident.get(), ident.get(), 0), "start");
    add(e.timeSync(5, utc(1573552800).get(), -3600), "timeSync -3600");
    add(e.streamStart(6, 0, ident.get(), s("t\xF0\x9F\x99\x82").get()), "streamStart 0 t\xF0\x9F\x99\x82");
    // The value is adopted within the call: the temporary lives until add returns, and the encoder
    // has read it by then.
    add(e.streamSetProperty(7, 0, s("b").get(), pb::adopt(trPropertyValueCreateBool(PB_TRUE)).get()),
        "setProperty 0 b=true");
    add(e.streamSetProperty(7, 0, s("i").get(), intValue(-300).get()), "setProperty 0 i=-300");
    add(e.streamSetProperty(7, 0, s("s").get(), pb::adopt(trPropertyValueCreateString(s("x").get())).get()),
        "setProperty 0 s=\"x\"");
    // The decoder prints a buffer value as its raw encoding: a leading 03, the length 2 as 01 02,
    // and then the two bytes 01 02.
    add(e.streamSetProperty(7, 0, s("f").get(), pb::adopt(trPropertyValueCreateBuffer(bytes({1, 2}).get())).get()),
        "setProperty 0 f=enc:0301020102");
    add(e.streamSetProperty(7, 0, s("st").get(), storeValue.get()),
        "setProperty 0 st=enc:" + [&] {
            std::string h = hex(storeBytes.get());
            // hex puts spaces between the bytes and the decoder prints none, so they are taken
            // out.
            h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
            return h;
        }());
    add(e.streamDelProperty(8, 0, s("b").get()), "delProperty 0 b");
    add(e.streamMessage(9, 0, nullptr, s("plain").get()), "message 0 plain");
    // The decoder shows a payload by its size only, here +3 for three bytes, and prints nothing
    // for the record without one.
    add(e.streamMessage(9, 0, bytes({9, 9, 9}).get(), s("with").get()), "message 0 with +3");
    // Flag value 4 is passed for each version, but the wrappers of the older two drop it, so only
    // the newest prints it.
    add(e.streamSetLink(10, 0, nullptr, 0, s("d").get(), 4), newest ? "setLink 0 - 0 d 4" : "setLink 0 - 0 d");
    add(e.streamDelLink(11, 0, s("d").get()), "delLink 0 d");
    // The null entry of the oldest version must be tested before the call; its file then has one
    // record fewer than the others.
    if (e.toolSpecificData) add(e.toolSpecificData(s("qjwo").get(), s("trLive").get(), bytes({1}).get()), "tool qjwo trLive");
    add(e.streamEnd(12, 0), "streamEnd 0");
    return out;
}

std::string writeFile(const std::string &name, const std::vector<Buffer> &records, const std::string &extra = "")
{
    const std::string path = triotest::tempPath(name);
    // Binary mode keeps bytes such as 0a as they are, and opening the stream empties a file left
    // by an earlier run.
    std::ofstream out(path, std::ios::binary);
    // The records follow one another without a separator, so the decoder has to find each boundary
    // from the fields alone.
    for (const Buffer &r : records)
        out.write(reinterpret_cast<const char *>(pbBufferBacking(r.get())), (std::streamsize)pbBufferLength(r.get()));
    // Writes the string's full size, zero bytes included. The stream is closed when the function
    // returns, so the caller reads a complete file.
    out << extra;
    return path;
}

TEST(TrioEncodeTest, DecoderReadsEveryRecordOfEveryVersion)
{
    for (trioVersion version : {TRIO_VERSION_20160816, TRIO_VERSION_20181004, TRIO_VERSION_20191112}) {
        Sample one = sample(version);
        // The version in the name keeps the three files apart.
        const std::string path = writeFile("records_" + std::to_string(version), one.records);
        triotest::Decoded decoded = triotest::decode({path});
        ASSERT_TRUE(decoded.ok) << decoded.error;
        // Erasing the first element of an empty vector is undefined, so the test has to stop here
        // if there is none.
        ASSERT_FALSE(decoded.lines.empty());
        decoded.lines.erase(decoded.lines.begin());  // "file <path>"
        EXPECT_EQ(decoded.lines, one.lines) << "version " << version;
    }
}

// Each case appends its bytes to a complete sample. The first appends nothing and must decode,
// which shows that the refusals of the newest version come from the added bytes.
TEST(TrioEncodeTest, DecoderRefusesWhatIsNoRecord)
{
    struct Case {
        trioVersion version;
        // A std::string with an explicit length, because the last case contains zero bytes: made
        // from a plain literal it would end after the first byte, 33.
        std::string extra;
        bool decodes;
    } cases[] = {
        {TRIO_VERSION_20191112, "", true},
        {TRIO_VERSION_20191112, "\x3a", false},           // above the newest type
        {TRIO_VERSION_20191112, std::string(1, '\x30'), false},  // a second header
        {TRIO_VERSION_20191112, "\x28", false},           // a type of the oldest version
        {TRIO_VERSION_20160816, "\x29", false},
        {TRIO_VERSION_20160816, "\x39", false},           // tool-specific data does not exist there
        {TRIO_VERSION_20191112, "\x33\x02\x03", false},   // cut short
        {TRIO_VERSION_20191112, std::string("\x33\x00\x00\x00", 4), false},  // one byte left over
    };
    int n = 0;
    for (const Case &c : cases) {
        // The counter goes up here, before the message below prints it, so the case with file
        // refuse_0 is reported as 1.
        const std::string path = writeFile("refuse_" + std::to_string(n++), sample(c.version).records, c.extra);
        EXPECT_EQ(triotest::decode({path}).ok, c.decodes) << n;
    }
}

// Each call breaks one precondition and keeps its other arguments valid, so the report can only
// name the check that is meant.
TEST(TrioEncodeDeathTest, PreconditionsAbort)
{
    const char *file = "source/trio/base/trio_backend_encode";
    auto ident = pb::adopt(pbIdentifierCreate());
    struct Case {
        // The text of the failed check as the report shows it, spaces inside the parentheses
        // included; rewording a check in an encoder means changing it here as well.
        const char *expression;
        // The result is adopted so that a call which returns against expectation does not leak its
        // buffer.
        std::function<void()> call;
    } cases[] = {
        {"timestamp >= 0", [] { pb::adopt(trio___BackendEncode20191112StreamEnd(-1, 0)); }},
        {"stream >= 0", [] { pb::adopt(trio___BackendEncode20160816StreamEnd(0, -1)); }},
        {"sourceStream >= 0", [] { pb::adopt(trio___BackendEncode20191112StreamSetLink(0, -1, nullptr, 0, nullptr, 1)); }},
        {"destinationStream >= 0",
         [] { pb::adopt(trio___BackendEncode20181004StreamSetLink(0, 0, nullptr, -1, nullptr)); }},
        {"title", [&] { pb::adopt(trio___BackendEncode20191112StreamStart(0, 0, ident.get(), nullptr)); }},
        {"identifier", [] { pb::adopt(trio___BackendEncode20191112StreamStart(0, 0, nullptr, s("t").get())); }},
        {"text", [] { pb::adopt(trio___BackendEncode20191112StreamMessage(0, 0, nullptr, nullptr)); }},
        {"annotation", [] { pb::adopt(trio___BackendEncode20191112StreamDelLink(0, 0, nullptr)); }},
        {"value", [] { pb::adopt(trio___BackendEncode20191112StreamSetProperty(0, 0, s("p").get(), nullptr)); }},
        {"utcOffset >= -86400 && utcOffset <= 86400",
         [] { pb::adopt(trio___BackendEncode20191112TimeSync(0, utc(0).get(), 86401)); }},
        {"pbNameCamelCaseOk( toolIdentifier, PB_TRUE )",
         [] { pb::adopt(trio___BackendEncode20191112ToolSpecificData(s("Not Camel").get(), s("f").get(), nullptr)); }},
        {"pbNameCamelCaseOk( function, PB_TRUE )",
         [] { pb::adopt(trio___BackendEncode20181004ToolSpecificData(s("tool").get(), s("a b").get(), nullptr)); }},
        {"trLinkFlagsValid( linkFlags )",
         [] { pb::adopt(trio___BackendEncode20191112StreamSetLink(0, 0, nullptr, 0, nullptr, 3)); }},
    };
    // The call runs in a child process, so an abort ends that child and the loop goes on. The
    // values sit at the edge: 86401 is one past the largest offset, and link flags 3 combine 1 and
    // 2, which are accepted one at a time.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace trio_encode_test

/*
 * Checks a binary format in both directions: encoders must give exact bytes, and decoders must
 * read those bytes back, along with odd, cut-short and oversized ones. Most tests fill an encoder,
 * take its buffer as a plain byte vector through the small helpers, and compare it with bytes
 * written by hand or by a simple reference writer. Decoder tests go from a byte vector to a
 * decoder and look at the return value, the output argument, the offset and the error latch
 * together. Reads and writes carry no field names or type tags, so they have to happen in the same
 * order on both sides. Stores and text arrays are built from the same integer, string and optional
 * forms, and the last test covers calls that abort the process.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../base/store_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_encoder.h"

namespace pb_codec_test {

namespace {

using pbtest::Store;
using pbtest::str;
using Bytes = std::vector<uint8_t>;

// Copies the bytes out, so the result stays valid after the buffer is released. Other helpers rely
// on this when they pass a buffer that lives only until the end of the statement.
Bytes bytesOf(pbBuffer *buffer)
{
    const uint8_t *p = pbBufferBacking(buffer);
    return Bytes(p, p + pbBufferLength(buffer));
}

// The adopted buffer is a temporary that goes away at the end of the return expression, after
// bytesOf has made its copy. The encoder keeps its content, so a test can call this and then go on
// writing to it.
Bytes encoded(pbEncoder *enc) { return bytesOf(pb::adopt(pbEncoderBuffer(enc)).get()); }

pb::Ref<pbBuffer> bufferOf(const Bytes &bytes)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
}

// The helper's own reference to the buffer ends with this statement, so the decoder has to hold
// one itself for as long as it reads.
pb::Ref<pbDecoder> decoderOf(const Bytes &bytes) { return pb::adopt(pbDecoderCreate(bufferOf(bytes).get())); }

// Uses a fresh encoder for each value, so the result is the form of that one integer. The
// long-text test also uses it to build the count that stands ahead of a string.
Bytes intBytes(PB_INT value)
{
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeInt(enc.get(), value);
    return encoded(enc.get());
}

/* The format written the plain way: sign and magnitude bytes, as Python's int.to_bytes gives them. */
Bytes referenceInt(PB_INT value)
{
    if (value == 0) return {0x00};
    // The magnitude of PB_INT_MIN is 2^63, one more than PB_INT can hold, so the negation is done
    // in 128 bits.
    __int128 magnitude = value < 0 ? -(__int128)value : (__int128)value;
    Bytes digits;
    // Takes the lowest byte first and inserts it at the front, which leaves the highest byte
    // first. For 1000 the remainders are 0xE8 and then 0x03, giving 03 E8.
    while (magnitude > 0) {
        digits.insert(digits.begin(), (uint8_t)(magnitude % 256));
        magnitude /= 256;
    }
    // The head byte holds the number of magnitude bytes in its low seven bits and the sign in its
    // top bit. The size is taken before the insert, so the head does not count itself: 1000
    // becomes 02 03 E8, and -256 becomes 82 01 00.
    digits.insert(digits.begin(), (uint8_t)(digits.size() | (value < 0 ? 0x80 : 0x00)));
    return digits;
}

// Pins the shortest form at the points where the length changes: 255 fits one magnitude byte and
// 256 needs two. Zero has no magnitude bytes at all, and PB_INT_MIN needs all eight with the sign
// bit set in the head.
TEST(EncoderTest, IntBytes)
{
    const struct { PB_INT value; Bytes bytes; } cases[] = {
        {0, {0x00}},
        {1, {0x01, 0x01}},
        {255, {0x01, 0xFF}},
        {256, {0x02, 0x01, 0x00}},
        {1000, {0x02, 0x03, 0xE8}},
        {-1, {0x81, 0x01}},
        {-256, {0x82, 0x01, 0x00}},
        {PB_INT_MAX, {0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {PB_INT_MIN, {0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(intBytes(c.value), c.bytes) << c.value;
        // Starts at a value that is in none of the rows, so a decoder that returns true without
        // storing anything is noticed.
        PB_INT back = 7;
        EXPECT_TRUE(pbDecoderTryDecodeInt(decoderOf(c.bytes).get(), &back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(EncoderTest, RandomIntsAgreeWithReference)
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(17);
    auto enc = pb::adopt(pbEncoderCreate());
    Bytes expected;
    std::vector<PB_INT> values;
    for (int i = 0; i < 100000; i++) {
        // Every magnitude length is as likely as every other.
        PB_INT v = (PB_INT)(rng() >> (rng() % 64));
        if (rng() & 1) v = -v;
        values.push_back(v);
        pbEncoderEncodeInt(enc.get(), v);
        Bytes r = referenceInt(v);
        expected.insert(expected.end(), r.begin(), r.end());
    }
    // All the integers went into one encoder, so this also shows that they follow each other
    // without padding or separators. The decoder below depends on that to find each next head
    // byte.
    ASSERT_EQ(encoded(enc.get()), expected);
    auto dec = pb::adopt(pbDecoderCreate(pb::adopt(pbEncoderBuffer(enc.get())).get()));
    for (PB_INT v : values) {
        PB_INT back;
        ASSERT_TRUE(pbDecoderTryDecodeInt(dec.get(), &back));
        ASSERT_EQ(back, v);
    }
    EXPECT_EQ(pbDecoderRemaining(dec.get()), 0);
}

// Fixes the bytes of the forms built on integers and characters. A character of 0x80 or more takes
// three bytes, a string is a count followed by its characters, any nonzero bool is written as 01,
// and an absent optional is a single 00.
TEST(EncoderTest, CharsStringsIdentifierAndStoreBytes)
{
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeChar(enc.get(), 0xE9);
    pbEncoderEncodeChar(enc.get(), 0x10FFFF);
    pbEncoderEncodeString(enc.get(), str("").get());
    pbEncoderEncodeString(enc.get(), str("abc").get());
    pbEncoderEncodeBool(enc.get(), 5);
    pbEncoderEncodeOptionalString(enc.get(), nullptr);
    EXPECT_EQ(encoded(enc.get()),
              (Bytes{0x80, 0x00, 0xE9, 0x90, 0xFF, 0xFF, 0x00, 0x01, 0x03, 'a', 'b', 'c', 0x01, 0x00}));

    pbEncoderClear(enc.get());
    auto id = pb::adopt(pbIdentifierCreate());
    pbEncoderEncodeIdentifier(enc.get(), id.get());
    // 01 20 is the integer 32, the length of the identifier's text; an identifier is written just
    // as a string of that text would be.
    Bytes expected = {0x01, 0x20};
    std::string text = pbtest::utf8(pb::adopt(pbIdentifierString(id.get())).get());
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(encoded(enc.get()), expected);

    Store store = pbtest::emptyStore();
    pbStoreSetValueCstr(store.ptr(), "a", -1, str("x").get());
    // Read in order: one member (01 01), its address "a" (01 01 61), a value is present (01), the
    // value "x" (01 01 78), no nested store (00). The hand-written stores in the later tests
    // follow this layout.
    EXPECT_EQ(bytesOf(pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store.get())).get()),
              (Bytes{0x01, 0x01, 0x01, 0x01, 0x61, 0x01, 0x01, 0x01, 0x78, 0x00}));
}

/* The Chars form written the plain way, a code point at a time. */
Bytes referenceChars(const std::vector<PB_CHAR> &chs)
{
    Bytes bytes;
    for (PB_CHAR ch : chs) {
        // Below 0x80 the byte is the character itself. Otherwise the top bit marks a three-byte
        // form with the high bits first: 0x2028 gives 80 20 28, and 0x10FFFF gives 90 FF FF.
        if (ch < 0x80)
            bytes.push_back((uint8_t)ch);
        else
            bytes.insert(bytes.end(), {(uint8_t)(0x80 | (ch >> 16)), (uint8_t)(ch >> 8), (uint8_t)ch});
    }
    return bytes;
}

/* Long texts, ASCII with one wider code point at every place (ahead of, inside and behind whole
   runs of sixteen), give the plain bytes both ways and decode back to the same text. */
TEST(EncoderTest, LongMixedTextsGiveThePlainBytes)
{
    // Covers both sides of the places where the form or a byte changes: 0x80 is the lowest
    // character that takes three bytes, 0x100 the first to fill the middle byte, 0x10000 the first
    // to put a bit into the lead byte.
    const PB_CHAR wide[] = {0x80, 0xE9, 0xFF, 0x100, 0x2028, 0x8000, 0x10000, 0x10FFFF};
    // 15, 16 and 17 lie just around one run of sixteen; 40 and 100 hold several runs with a rest
    // behind them.
    for (int length : {15, 16, 17, 40, 100}) {
        // The round with -1 leaves the text pure ASCII; the others put one wide character at
        // position at.
        for (int at = -1; at < length; at++) {
            std::vector<PB_CHAR> chs(length);
            // Each odd place holds 0x7F, the highest character that still takes one byte, so a
            // limit that is off by one shows up.
            for (int i = 0; i < length; i++) chs[i] = (PB_CHAR)(i % 2 ? 0x7F : 'a' + i % 26);
            if (at >= 0) chs[at] = wide[at % 8];
            // The count at the front is in characters, not bytes, so it stays the same when a wide
            // character makes the body two bytes longer.
            Bytes expected = intBytes(length), body = referenceChars(chs);
            expected.insert(expected.end(), body.begin(), body.end());
            auto text = pb::adopt(pbStringCreateFromCharsCopy(chs.data(), length));
            auto enc = pb::adopt(pbEncoderCreate());
            pbEncoderEncodeString(enc.get(), text.get());
            ASSERT_EQ(encoded(enc.get()), expected) << length << " " << at;
            pbEncoderClear(enc.get());
            // The Chars form has no count ahead of it, so the reader has to be told the length, as
            // the call below does.
            pbEncoderEncodeChars(enc.get(), chs.data(), length);
            ASSERT_EQ(encoded(enc.get()), body) << length << " " << at;

            auto dec = decoderOf(expected);
            pb::Ref<pbString> back;
            ASSERT_TRUE(pbDecoderTryDecodeString(dec.get(), back.ptr()));
            EXPECT_EQ(pbObjCompare(pbStringObj(back.get()), pbStringObj(text.get())), 0) << length << " " << at;
            std::vector<PB_CHAR> chars(length);
            dec = decoderOf(body);
            ASSERT_TRUE(pbDecoderTryDecodeChars(dec.get(), chars.data(), length));
            EXPECT_EQ(chars, chs);
            EXPECT_EQ(pbDecoderRemaining(dec.get()), 0);
            // Cut short by a byte: no text, the latch set.
            expected.pop_back();
            dec = decoderOf(expected);
            EXPECT_FALSE(pbDecoderTryDecodeString(dec.get(), back.ptr()));
            EXPECT_TRUE(pbDecoderError(dec.get()));
        }
    }
}

// Each write takes a different part of 1 2 3 4 5. With offset 1 and count 3, Inner gives 2 3 4,
// while Outer gives what lies around that range, 1 5. WriteByte keeps only the low eight bits, so
// 0x1FF becomes FF, and WriteOne fills whole bytes with one bits.
TEST(EncoderTest, RawWrites)
{
    auto enc = pb::adopt(pbEncoderCreate());
    auto buf = bufferOf({1, 2, 3, 4, 5});
    pbEncoderWrite(enc.get(), buf.get());
    pbEncoderWriteLeading(enc.get(), buf.get(), 2);
    pbEncoderWriteTrailing(enc.get(), buf.get(), 2);
    pbEncoderWriteInner(enc.get(), buf.get(), 1, 3);
    pbEncoderWriteOuter(enc.get(), buf.get(), 1, 3);
    pbEncoderWriteByte(enc.get(), 0x1FF);
    pbEncoderWriteZero(enc.get(), 2);
    pbEncoderWriteOne(enc.get(), 1);
    const uint8_t raw[] = {9, 8};
    pbEncoderWriteBytes(enc.get(), raw, 2);
    EXPECT_EQ(encoded(enc.get()), (Bytes{1, 2, 3, 4, 5, 1, 2, 4, 5, 2, 3, 4, 1, 5, 0xFF, 0, 0, 0xFF, 9, 8}));
    // Source and target are the same encoder here. The 20 bytes written so far have to be appended
    // once, giving 40, even though the source grows during the copy.
    pbEncoderWriteEncoder(enc.get(), enc.get());
    EXPECT_EQ(pbEncoderLength(enc.get()), 40);
}

/* A buffer handed out keeps its bytes whatever the encoder does afterwards. */
TEST(EncoderTest, HandedOutBufferIsAValue)
{
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(enc.get(), str("first").get());
    auto first = pb::adopt(pbEncoderBuffer(enc.get()));
    const Bytes firstBytes = bytesOf(first.get());
    // A thousand more integers push the content far past its first size, so an encoder that went
    // on writing into the memory it had handed out would be caught here.
    for (int i = 0; i < 1000; i++) pbEncoderEncodeInt(enc.get(), i);
    EXPECT_EQ(bytesOf(first.get()), firstBytes);
    auto second = pb::adopt(pbEncoderBuffer(enc.get()));
    pbEncoderClear(enc.get());
    // Ten bytes of FF after the clear would overwrite the start of both earlier buffers if they
    // still shared memory with the encoder.
    pbEncoderWriteOne(enc.get(), 10);
    EXPECT_EQ(bytesOf(first.get()), firstBytes);
    const Bytes secondBytes = bytesOf(second.get());
    ASSERT_GT(secondBytes.size(), firstBytes.size());
    EXPECT_EQ(Bytes(secondBytes.begin(), secondBytes.begin() + (long)firstBytes.size()), firstBytes);
    EXPECT_EQ(encoded(enc.get()), Bytes(10, 0xFF));
}

// The decoder takes more forms than the encoder writes: a negative zero, leading zero bytes, and a
// length byte of 7F, which means that the length follows as an integer of its own. 7F 01 01 05 has
// length 1 and value 5. Refused are a negative length, missing bytes, and magnitudes that do not
// fit, such as a positive 2^63.
TEST(DecoderTest, IntForms)
{
    const struct { Bytes bytes; bool ok; PB_INT value; } cases[] = {
        {{0x80}, true, 0},
        {{0x02, 0x00, 0x05}, true, 5},
        {{0x09, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, PB_INT_MAX},
        {{0x08, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false, 0},
        {{0x7F, 0x01, 0x01, 0x05}, true, 5},
        {{0xFF, 0x01, 0x01, 0x05}, true, -5},
        {{0x7F, 0x7F, 0x01, 0x01, 0x01, 0x05}, true, 5},
        {{0x7F, 0x81, 0x01, 0x05}, false, 0},
        {{0x03, 0x01, 0x02}, false, 0},
        {{}, false, 0},
    };
    for (const auto &c : cases) {
        auto dec = decoderOf(c.bytes);
        // Neither success nor failure may leave the 9 in place: a refused integer stores 0.
        PB_INT v = 9;
        EXPECT_EQ(pbDecoderTryDecodeInt(dec.get(), &v), c.ok);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(pbDecoderError(dec.get()), !c.ok);
    }
}

// After a failed read the decoder stands at the end of its input with nothing remaining. Later
// reads fail too and store 0, and even a skip of zero bytes is refused. A caller can therefore
// make several reads and ask for the error once at the end.
TEST(DecoderTest, LatchStopsEveryLaterRead)
{
    auto dec = decoderOf({0x03, 0x01, 0x02});
    PB_INT v;
    EXPECT_FALSE(pbDecoderTryDecodeInt(dec.get(), &v));
    EXPECT_TRUE(pbDecoderError(dec.get()));
    EXPECT_EQ(pbDecoderRemaining(dec.get()), 0);
    EXPECT_EQ(pbDecoderOffset(dec.get()), 3);
    PB_INT byte = 3;
    EXPECT_FALSE(pbDecoderTryReadByte(dec.get(), &byte));
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(pbDecoderTrySkip(dec.get(), 0));
}

// The reads share one position: one byte, then two, then two leave the offset at 5 of 6. Skipping
// two with one byte left is a failure that sets the latch, not a shorter skip.
TEST(DecoderTest, RawReads)
{
    auto dec = decoderOf({1, 2, 3, 4, 5, 6});
    PB_INT byte;
    EXPECT_TRUE(pbDecoderTryReadByte(dec.get(), &byte));
    EXPECT_EQ(byte, 1);
    uint8_t two[2];
    EXPECT_TRUE(pbDecoderTryReadBytes(dec.get(), two, 2));
    EXPECT_EQ(two[1], 3);
    auto into = pb::adopt(pbBufferCreate());
    EXPECT_TRUE(pbDecoderTryRead(dec.get(), into.ptr(), 2));
    EXPECT_EQ(bytesOf(into.get()), (Bytes{4, 5}));
    EXPECT_EQ(pbDecoderOffset(dec.get()), 5);
    EXPECT_FALSE(pbDecoderTrySkip(dec.get(), 2));
    EXPECT_TRUE(pbDecoderError(dec.get()));
}

// For characters, the low seven bits of the lead byte are the high part of the value. A0 00 00
// would be 0x200000 and 9F FF FF would be 0x1FFFFF, both above 0x10FFFF and refused. 80 00 41 is
// longer than needed for 0x41 but is accepted.
TEST(DecoderTest, BoolCharAndStringForms)
{
    PB_BOOL flag;
    EXPECT_FALSE(pbDecoderTryDecodeBool(decoderOf({0x02}).get(), &flag));
    const struct { Bytes bytes; bool ok; PB_CHAR ch; } chars[] = {
        {{0x80, 0x00, 0x41}, true, 0x41}, {{0xA0, 0x00, 0x00}, false, 0},
        {{0x9F, 0xFF, 0xFF}, false, 0},   {{0x90, 0xFF, 0xFF}, true, 0x10FFFF},
        {{0x80, 0x00}, false, 0},
    };
    for (const auto &c : chars) {
        PB_CHAR ch = 7;
        auto dec = decoderOf(c.bytes);
        EXPECT_EQ(pbDecoderTryDecodeChar(dec.get(), &ch), c.ok);
        EXPECT_EQ(ch, c.ch);
        EXPECT_EQ(pbDecoderError(dec.get()), !c.ok);
    }
    // Starts with an old string so that the calls below have a reference to replace.
    pb::Ref<pbString> s = str("old");
    EXPECT_TRUE(pbDecoderTryDecodeString(decoderOf({0x01, 0x02, 'h', 0x80, 0x00, 0xE9}).get(), s.ptr()));
    EXPECT_EQ(pbtest::utf8(s.get()), "h\xC3\xA9");
    // The count says three characters but two follow. The failure also drops the string from the
    // call before, so the caller is not left with a stale result.
    EXPECT_FALSE(pbDecoderTryDecodeString(decoderOf({0x01, 0x03, 'a', 'b'}).get(), s.ptr()));
    EXPECT_FALSE(s);
    pb::Ref<pbVector> vec;
    // 81 01 is the count -1, which this reader takes as an empty vector. A store with the same
    // count is refused, as the member test shows.
    EXPECT_TRUE(pbDecoderTryDecodeStringVector(decoderOf({0x81, 0x01}).get(), vec.ptr()));
    EXPECT_EQ(pbVectorLength(vec.get()), 0);
    // An absent optional is a success with a null result, so the return value tells whether the
    // bytes were well formed, not whether a string was there.
    EXPECT_TRUE(pbDecoderTryDecodeOptionalString(decoderOf({0x00}).get(), s.ptr()));
    EXPECT_FALSE(s);
}

// The 32 letters are a well-formed string and are consumed in full: two bytes of count and 32 of
// text put the offset at 34. Only their meaning is refused, so the call returns false while the
// decoder stays usable. Asking for the latch alone would miss this case.
TEST(DecoderTest, IdentifierThatIsNoIdentifierLeavesTheLatchClear)
{
    Bytes bytes = {0x01, 0x20};
    for (int i = 0; i < 32; i++) bytes.push_back('a');
    auto dec = decoderOf(bytes);
    pb::Ref<pbIdentifier> id;
    EXPECT_FALSE(pbDecoderTryDecodeIdentifier(dec.get(), id.ptr()));
    EXPECT_FALSE(pbDecoderError(dec.get()));
    EXPECT_EQ(pbDecoderOffset(dec.get()), 34);

    auto enc = pb::adopt(pbEncoderCreate());
    auto made = pb::adopt(pbIdentifierCreate());
    pbEncoderEncodeOptionalIdentifier(enc.get(), made.get());
    auto back = pb::adopt(pbDecoderCreate(pb::adopt(pbEncoderBuffer(enc.get())).get()));
    EXPECT_TRUE(pbDecoderTryDecodeOptionalIdentifier(back.get(), id.ptr()));
    EXPECT_TRUE(pbIdentifierEquals(id.get(), made.get()));
}

/* Every form round-trips through one encoder and one decoder, in order. */
TEST(DecoderTest, AllFormsRoundTrip)
{
    auto enc = pb::adopt(pbEncoderCreate());
    auto vec = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(vec.ptr(), pbStringObj(str("one").get()));
    pbVectorAppendObj(vec.ptr(), pbBufferObj(bufferOf({1}).get()));
    Store store = pbtest::emptyStore();
    pbStoreSetValueIntCstr(store.ptr(), "n", -1, 42);
    const PB_CHAR chs[] = {'x', 0x2028, 0x10000};
    pbEncoderEncodeChars(enc.get(), chs, 3);
    pbEncoderEncodeBuffer(enc.get(), bufferOf({7, 8}).get());
    pbEncoderEncodeOptionalBuffer(enc.get(), nullptr);
    pbEncoderEncodeOptionalStore(enc.get(), store.get());
    pbEncoderEncodeOptionalStringVector(enc.get(), vec.get());
    pbEncoderEncodeStore(enc.get(), store.get());

    // The reads below have to follow the order of the writes above, because nothing in the bytes
    // says which form comes next.
    auto dec = pb::adopt(pbDecoderCreate(pb::adopt(pbEncoderBuffer(enc.get())).get()));
    PB_CHAR back[3];
    EXPECT_TRUE(pbDecoderTryDecodeChars(dec.get(), back, 3));
    EXPECT_EQ(back[1], 0x2028u);
    EXPECT_EQ(back[2], 0x10000u);
    pb::Ref<pbBuffer> buf;
    EXPECT_TRUE(pbDecoderTryDecodeBuffer(dec.get(), buf.ptr()));
    EXPECT_EQ(bytesOf(buf.get()), (Bytes{7, 8}));
    EXPECT_TRUE(pbDecoderTryDecodeOptionalBuffer(dec.get(), buf.ptr()));
    EXPECT_FALSE(buf);
    Store s;
    EXPECT_TRUE(pbDecoderTryDecodeOptionalStore(dec.get(), s.ptr()));
    EXPECT_EQ(pbtest::valueText(s.get(), "n"), "42");
    PB_INT n;
    // The integer hint is not carried: the text comes back as a plain value.
    EXPECT_EQ(pbStoreValueIntCstr(s.get(), &n, "n", -1), PB_TRUE);
    pb::Ref<pbVector> v;
    EXPECT_TRUE(pbDecoderTryDecodeOptionalStringVector(dec.get(), v.ptr()));
    ASSERT_EQ(pbVectorLength(v.get()), 2);
    EXPECT_EQ(pbtest::text(pb::adopt(pbVectorObjAt(v.get(), 0)).get()), "one");
    // A null output is allowed here: the store is still read and passed over, which the zero
    // remainder below confirms.
    EXPECT_TRUE(pbDecoderTryDecodeStore(dec.get(), nullptr));
    EXPECT_EQ(pbDecoderRemaining(dec.get()), 0);
    EXPECT_FALSE(pbDecoderError(dec.get()));
}

// Each round adds a store with one member: count 1, address "s", no value (00), nested store
// present (01). The closing 00 is an empty store that counts as a level too, so levels 1 gives
// just that byte.
Bytes nestedStores(int levels)
{
    Bytes bytes;
    for (int i = 0; i < levels - 1; i++) bytes.insert(bytes.end(), {0x01, 0x01, 0x01, 0x01, 's', 0x00, 0x01});
    bytes.push_back(0x00);
    return bytes;
}

// One hundred stores inside each other are accepted and one more is refused. The second part shows
// that decoding from a buffer has to use up all of it: a whole empty store with one byte behind it
// fails.
TEST(LegacyBinaryStoreTest, NestingLimitAndTrailingBytes)
{
    auto ok = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(nestedStores(100)).get()));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(nestedStores(101)).get())));
    Bytes extra = nestedStores(1);
    extra.push_back(0x00);
    EXPECT_FALSE(pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(extra).get())));
}

// The expected text lists the members in the order the store gives them, each as address=value, or
// as the address alone where there is no value. Members written as b, a come back as a, b. A null
// text marks input that must be refused; an address of "/" or an empty one is refused even when
// its entry holds neither value nor store.
TEST(LegacyBinaryStoreTest, MembersAndAddresses)
{
    const struct { Bytes bytes; const char *members; } cases[] = {
        // a value and a store for one member: the store wins
        {{0x01, 0x01, 0x01, 0x01, 'a', 0x01, 0x01, 0x01, 'x', 0x01, 0x00}, "a"},
        // repeated address: the last wins
        {{0x01, 0x02, 0x01, 0x01, 'a', 0x01, 0x01, 0x01, '1', 0x00, 0x01, 0x01, 'a', 0x01, 0x01, 0x01, '2', 0x00}, "a=2"},
        {{0x01, 0x02, 0x01, 0x01, 'b', 0x01, 0x01, 0x01, '1', 0x00, 0x01, 0x01, 'a', 0x01, 0x01, 0x01, '2', 0x00}, "a=2b=1"},
        // neither value nor store: nothing
        {{0x01, 0x01, 0x01, 0x01, 'a', 0x00, 0x00}, ""},
        // an address the store refuses
        {{0x01, 0x01, 0x01, 0x01, '/', 0x00, 0x00}, nullptr},
        {{0x01, 0x01, 0x00, 0x00, 0x00}, nullptr},
        // a negative member count
        {{0x81, 0x01}, nullptr},
    };
    for (const auto &c : cases) {
        auto s = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(c.bytes).get()));
        if (!c.members) {
            EXPECT_FALSE(s);
            // A caller that goes on with the decoder must see the failure there too.
            auto dec = decoderOf(c.bytes);
            EXPECT_FALSE(pb::adopt(pbStoreLegacyBinaryTryDecodeFromDecoder(dec.get())));
            EXPECT_TRUE(pbDecoderError(dec.get())) << "row " << (&c - cases);
            continue;
        }
        ASSERT_TRUE(s);
        std::string out;
        for (PB_INT i = 0; i < pbStoreLength(s.get()); i++) {
            out += pbtest::addressAt(s.get(), i);
            if (pbStoreHasValueAt(s.get(), i)) out += "=" + pbtest::utf8(pb::adopt(pbStoreValueAt(s.get(), i)).get());
        }
        EXPECT_EQ(out, c.members);
    }
}

/* Input that claims much fails at its end, in memory bounded by the input. */
/* A managed array writes its positions as the addresses it shows: the same bytes as the store
   with those addresses as members, at every width. */
TEST(LegacyBinaryStoreTest, ManagedArrayAddressesAreItsPositions)
{
    // The counts sit on both sides of a change in address width: ten entries need one digit,
    // eleven need two (00 to 10), one hundred still two, and one hundred and one need three.
    for (int n : {1, 9, 10, 11, 100, 101}) {
        Store sub = pbtest::emptyStore(), array = pb::adopt(pbStoreCreateArray());
        pbStoreSetValueCstr(sub.ptr(), "k", -1, str("v").get());
        for (int i = 0; i < n; i++) {
            if (i % 7 == 3)
                pbStoreAppendStore(array.ptr(), sub.get());
            else
                pbStoreAppendValue(array.ptr(), str(std::string(i % 5, 'v') + "\xC3\xA9").get());
        }
        Store members = array;
        pbStoreSetHints(members.ptr(), PB_STORE_HINT_ARRAY);
        // Without this check both encodings below could come from a managed array, and the
        // comparison would prove nothing.
        ASSERT_FALSE(pbStoreHints(members.get()) & PB_STORE_HINT_ARRAY_MANAGED);
        const Bytes bytes = bytesOf(pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(array.get())).get());
        EXPECT_EQ(bytes, bytesOf(pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(members.get())).get())) << n;
        auto back = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(bytes).get()));
        ASSERT_TRUE(back);
        ASSERT_EQ(pbStoreLength(back.get()), n);
        EXPECT_EQ(pbtest::addressAt(back.get(), n - 1), pbtest::addressAt(array.get(), n - 1));
    }
}

/* A text array written straight from its strings is the array store's bytes, and reads back as
   those strings; other forms the general reader takes are left to it. */
TEST(LegacyBinaryStoreTest, TextArrayIsTheArrayStoresForm)
{
    // One character each of two, three and four UTF-8 bytes, so that byte length and character
    // count differ.
    const std::string wide = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    for (int n : {0, 1, 10, 11, 101, 1000, 1001}) {
        std::vector<std::string> lines;
        // Mixes empty texts, ASCII with wide characters in the middle, texts of 3000 characters
        // and more whose count takes two bytes, and short ones.
        for (int i = 0; i < n; i++)
            lines.push_back(i % 4 == 0   ? std::string()
                            : i % 4 == 1 ? std::string(i, 'a') + wide + std::string(i % 19, 'd')
                            : i % 4 == 2 ? std::string(3000 + 3 * i, 'b')
                                         : std::string(i % 40, 'c'));
        Store array = pbtest::emptyArray();
        auto texts = pb::adopt(pbVectorCreate());
        for (const std::string &line : lines) {
            pbStoreAppendValue(array.ptr(), str(line).get());
            pbVectorAppendObj(texts.ptr(), pbStringObj(str(line).get()));
        }
        auto enc = pb::adopt(pbEncoderCreate());
        pbStoreLegacyBinaryEncodeTextArrayToEncoder(enc.get(), texts.get());
        const Bytes bytes = encoded(enc.get());
        ASSERT_EQ(bytes, bytesOf(pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(array.get())).get())) << n;

        // Texts that come one by one: the addresses widen as the count grows, the count and the
        // prefix go before them at the end; each text is let go once written.
        struct Source {
            // Borrowed from the test, which keeps the vector alive while the texts are pulled.
            pbVector *texts;
            PB_INT next;
        } source{texts.get(), 0};
        // Hands over one string per call together with the reference that pbVectorObjAt gives;
        // null tells the writer that there are no more.
        const auto next = [](void *context) -> pbString * {
            auto *s = (Source *)context;
            return s->next < pbVectorLength(s->texts) ? pbStringFrom(pbVectorObjAt(s->texts, s->next++)) : nullptr;
        };
        const Bytes prefix = {0x01, 0x02, 0x03};
        PB_INT count = -1;
        auto streamed = pb::adopt(pbStoreLegacyBinaryEncodeTextArrayFromSource(bufferOf(prefix).get(), next, &source, &count));
        EXPECT_EQ(count, n);
        Bytes withPrefix = prefix;
        withPrefix.insert(withPrefix.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(bytesOf(streamed.get()), withPrefix) << n;
        // Only the vector should still hold each string. A count above 1 means that the writer
        // kept a reference it was given.
        for (PB_INT i = 0; i < n; i++) EXPECT_EQ(PB___RETAIN_COUNT_VALUE(pbVectorBacking(texts.get())[i]->retainCount), 1) << n << " " << i;
        auto dec = decoderOf(bytes);
        pb::Ref<pbVector> back;
        ASSERT_TRUE(pbStoreLegacyBinaryTryDecodeTextArrayFromDecoder(dec.get(), back.ptr())) << n;
        EXPECT_EQ(pbDecoderRemaining(dec.get()), 0);
        ASSERT_EQ(pbVectorLength(back.get()), n);
        for (int i = 0; i < n; i++)
            EXPECT_EQ(pbtest::utf8(pb::adopt(pbStringFrom(pbVectorObjAt(back.get(), i))).get()), lines[i]) << i;

        // Checked whole, then read entry by entry from the first.
        PB_INT checked = -1, skipped = -1;
        auto check = decoderOf(bytes);
        ASSERT_TRUE(pbStoreLegacyBinaryTryCheckTextArrayFromDecoder(check.get(), &checked)) << n;
        EXPECT_EQ(checked, n);
        EXPECT_EQ(pbDecoderRemaining(check.get()), 0);
        auto entries = decoderOf(bytes);
        // Steps over the count, because the entry reader expects to stand at the start of an
        // entry.
        ASSERT_TRUE(pbDecoderTryDecodeInt(entries.get(), &skipped));
        for (int i = 0; i < n; i++)
            EXPECT_EQ(pbtest::utf8(pb::adopt(pbStoreLegacyBinaryDecodeTextArrayEntry(entries.get())).get()), lines[i]) << i;
        EXPECT_EQ(pbDecoderRemaining(entries.get()), 0);
    }

    Store sub = pbtest::emptyStore(), withStore = pbtest::emptyArray(), unpadded = pbtest::emptyStore();
    pbStoreSetValueCstr(sub.ptr(), "k", -1, str("v").get());
    pbStoreAppendValue(withStore.ptr(), str("a").get());
    pbStoreAppendStore(withStore.ptr(), sub.get());
    // Gives "0" to "10", where an array of eleven would use "00" to "10".
    for (int i = 0; i < 11; i++) pbStoreSetValueCstr(unpadded.ptr(), std::to_string(i).c_str(), -1, str("u").get());
    const auto form = [](pbStore *store) { return bytesOf(pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store)).get()); };
    const struct { const char *name; Bytes bytes; } others[] = {
        {"an entry with a store", form(withStore.get())},
        {"addresses not zero-padded", form(unpadded.get())},
        {"positions out of order", {0x01, 0x02, 0x01, 0x01, '1', 0x01, 0x00, 0x00, 0x01, 0x01, '0', 0x01, 0x00, 0x00}},
        {"an entry without a value", {0x01, 0x01, 0x01, 0x01, '0', 0x00, 0x00}},
        {"a position past the count", {0x01, 0x01, 0x01, 0x01, '1', 0x01, 0x00, 0x00}},
        {"cut short", {0x01, 0x02, 0x01, 0x01, '0', 0x01, 0x00, 0x00}},
        {"a count beyond the bytes", {0x04, 0x7F, 0xFF, 0xFF, 0xFF}},
    };
    // Both the reader and the checker have to refuse each row. The texts stay null and the count
    // keeps its -1, so no partial result gets out.
    for (const auto &c : others) {
        auto dec = decoderOf(c.bytes);
        pb::Ref<pbVector> texts;
        EXPECT_FALSE(pbStoreLegacyBinaryTryDecodeTextArrayFromDecoder(dec.get(), texts.ptr())) << c.name;
        EXPECT_FALSE(texts) << c.name;
        PB_INT count = -1;
        EXPECT_FALSE(pbStoreLegacyBinaryTryCheckTextArrayFromDecoder(decoderOf(c.bytes).get(), &count)) << c.name;
        EXPECT_EQ(count, -1) << c.name;
    }
}

// Each 7F says that the length is an integer still to come, so this input is about a million heads
// inside each other with no end. A reader that called itself for each head would go that deep on
// the stack.
TEST(LegacyBinaryStoreTest, HostileCountsFailCleanly)
{
    Bytes heads(1 << 20, 0x7F);
    PB_INT v;
    EXPECT_FALSE(pbDecoderTryDecodeInt(decoderOf(heads).get(), &v));
    EXPECT_FALSE(pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(heads).get())));

    const Bytes huge = {0x08, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // 2^62
    // Puts the huge count behind the given prefix, with just three bytes of content after it. The
    // count has to be measured against what remains before room is set aside for it. A prefix of
    // 01 is the present flag of an optional, so the count behind it belongs to the string.
    auto withHuge = [&](Bytes prefix) {
        prefix.insert(prefix.end(), huge.begin(), huge.end());
        prefix.insert(prefix.end(), {'a', 'b', 'c'});
        return prefix;
    };
    pb::Ref<pbString> s;
    pb::Ref<pbBuffer> b;
    pb::Ref<pbVector> vec;
    Store st;
    EXPECT_FALSE(pbDecoderTryDecodeString(decoderOf(withHuge({})).get(), s.ptr()));
    EXPECT_FALSE(pbDecoderTryDecodeBuffer(decoderOf(withHuge({})).get(), b.ptr()));
    EXPECT_FALSE(pbDecoderTryDecodeStringVector(decoderOf(withHuge({})).get(), vec.ptr()));
    EXPECT_FALSE(pbDecoderTryDecodeStore(decoderOf(withHuge({})).get(), st.ptr()));
    EXPECT_FALSE(pbDecoderTryDecodeOptionalString(decoderOf(withHuge({0x01})).get(), s.ptr()));
    EXPECT_FALSE(pbDecoderTryDecodeIdentifier(decoderOf(withHuge({})).get(), nullptr));
    // A member address with a huge count, inside a store.
    EXPECT_FALSE(pbDecoderTryDecodeStore(decoderOf(withHuge({0x01, 0x01})).get(), st.ptr()));
    EXPECT_FALSE(pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(nestedStores(5000)).get())));
}

// Each row breaks one precondition in a child process and looks for the source file and the text
// of the condition in the report, so rewording a condition in the sources means changing its row.
// The call with null characters and a count of -1 breaks two conditions, and naming the count
// shows that it is checked first. The suite name ends in DeathTest, which makes GoogleTest run it
// ahead of the others.
TEST(EncoderDeathTest, MisuseAborts)
{
    // The lambdas capture nothing, which lets them turn into plain function pointers; each has to
    // create its own objects.
    struct Case { void (*run)(); const char *file; const char *expression; } cases[] = {
        {[] { pbEncoderEncodeInt(nullptr, 1); }, "pb_encoder", "enc"},
        {[] { pbEncoderEncodeChar(pb::adopt(pbEncoderCreate()).get(), 0x110000); }, "pb_encoder", "ch <= 0x10FFFF"},
        {[] { pbEncoderEncodeChars(pb::adopt(pbEncoderCreate()).get(), nullptr, 1); }, "pb_encoder", "chs || count == 0"},
        {[] { pbEncoderEncodeChars(pb::adopt(pbEncoderCreate()).get(), nullptr, -1); }, "pb_encoder", "count >= 0"},
        {[] { pbEncoderEncodeBuffer(pb::adopt(pbEncoderCreate()).get(), pb::adopt(pbBufferCreateFromBits(1, 3)).get()); },
         "pb_encoder", "pbBufferBitLength( buffer ) % 8 == 0"},
        {[] { pbEncoderEncodeStore(pb::adopt(pbEncoderCreate()).get(), nullptr); }, "pb_encoder", "store"},
        {[] { pbEncoderWriteEncoder(pb::adopt(pbEncoderCreate()).get(), nullptr); }, "pb_encoder", "source"},
        {[] { pbDecoderCreate(nullptr); }, "pb_decoder", "buffer"},
        {[] { pbDecoderTrySkip(decoderOf({}).get(), -1); }, "pb_decoder", "count >= 0"},
        {[] { pbDecoderTryRead(decoderOf({1}).get(), nullptr, 1); }, "pb_decoder", "count == 0 || ( buffer && *buffer )"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.run(), pbtest::abortReport(std::string("source/pb/deprecated/") + c.file, c.expression))
            << c.expression;
}

}  // namespace

}  // namespace pb_codec_test

/* Base encodings: table-driven encoder and decoders. The decoders take whole groups at once while
   they see nothing but alphabet characters and fall back to the byte-class state machine for
   everything else, so both paths give the same result. */
#include "rfc/base/rfc_base.h"

#include <array>
#include <bit>
#include <cstring>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_properties.h"
#include "rfc/rfc_private.h"

namespace {

// Character values stay below 64, so the two markers use bits that no value has. ORing several
// table entries and testing these bits shows at once whether a group holds anything but data.
constexpr uint8_t PAD = 0x40;      /* decode-table marker of "=" */
constexpr uint8_t OUTSIDE = 0x80;  /* decode-table marker of a byte outside the alphabet */

constexpr char BASE16_ALPHABET[] = "0123456789ABCDEF";
constexpr char BASE32_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char BASE32HEX_ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char BASE64URL_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<uint8_t, 256>;

// Lower-case letters count only where the alphabet has them or smallHex maps "a" to "f" onto 10 to
// 15; in Base32 they stay OUTSIDE. Without padded, "=" is OUTSIDE as well, so Base16 treats it
// like any other foreign character.
constexpr DecodeTable makeDecodeTable(const char *alphabet, int size, bool padded, bool smallHex)
{
    DecodeTable table{};
    for (auto &entry : table) entry = OUTSIDE;
    for (int i = 0; i < size; i++) table[(uint8_t)alphabet[i]] = (uint8_t)i;
    if (smallHex)
        for (int i = 10; i < 16; i++) table[(uint8_t)('a' + i - 10)] = (uint8_t)i;
    if (padded) table['='] = PAD;
    return table;
}

constexpr DecodeTable BASE16_DECODE = makeDecodeTable(BASE16_ALPHABET, 16, false, true);
constexpr DecodeTable BASE32_DECODE = makeDecodeTable(BASE32_ALPHABET, 32, true, false);
constexpr DecodeTable BASE32HEX_DECODE = makeDecodeTable(BASE32HEX_ALPHABET, 32, true, false);
constexpr DecodeTable BASE64_DECODE = makeDecodeTable(BASE64_ALPHABET, 64, true, false);
constexpr DecodeTable BASE64URL_DECODE = makeDecodeTable(BASE64URL_ALPHABET, 64, true, false);

/* Base64 decoding by four lookups per group: each table holds a character's value already shifted
   into place, and any character that is no data character sets the top byte. */
struct QuadTables {
    std::array<uint32_t, 256> at[4];
};

// Position k shifts a value by 18, 12, 6 or 0 bits, so ORing four entries builds the 24-bit group.
// "TWFu" has the values 19, 22, 5 and 46 and gives 0x4D616E, the bytes of "Man". Both markers are
// 64 or more and so become 0xFF000000.
constexpr QuadTables makeQuadTables(const DecodeTable &table)
{
    QuadTables quad{};
    for (int k = 0; k < 4; k++)
        for (int c = 0; c < 256; c++)
            quad.at[k][c] = table[c] < 64 ? (uint32_t)table[c] << (18 - 6 * k) : 0xFF000000u;
    return quad;
}

constexpr QuadTables BASE64_QUAD = makeQuadTables(BASE64_DECODE);
constexpr QuadTables BASE64URL_QUAD = makeQuadTables(BASE64URL_DECODE);

/* Two output characters per 12 input bits, in memory order. */
using PairTable = std::array<uint16_t, 4096>;

// The index is two 6-bit values, the first character's on top. The byte order is chosen so that
// copying the uint16_t to memory puts the first character first: index 1 is "AB", stored as 0x4241
// on a little-endian machine.
constexpr PairTable makePairTable(const char *alphabet)
{
    PairTable table{};
    for (int i = 0; i < 4096; i++) {
        const auto first = (uint8_t)alphabet[i >> 6];
        const auto second = (uint8_t)alphabet[i & 63];
        table[i] = std::endian::native == std::endian::little ? (uint16_t)(first | second << 8)
                                                              : (uint16_t)(first << 8 | second);
    }
    return table;
}

constexpr PairTable BASE64_PAIRS = makePairTable(BASE64_ALPHABET);
constexpr PairTable BASE64URL_PAIRS = makePairTable(BASE64URL_ALPHABET);

/* ---- encoding ------------------------------------------------------------------------------ */

/* Encoded length without line layout. */
PB_INT encodedLength(PB_INT n, rfcBaseEncoding encoding, bool pad)
{
    switch (encoding) {
    case RFC_BASE_ENCODING_BASE16:
        // Each bound is checked before the multiplication, so the length cannot overflow; the "-
        // 1" in the other two cases leaves room for the tail group.
        PB_ASSERT(n <= PB_INT_MAX / 2);
        return n * 2;
    case RFC_BASE_ENCODING_BASE32:
    case RFC_BASE_ENCODING_BASE32HEX: {
        // Characters needed for 0 to 4 left-over bytes, the bits rounded up to fives: 1 byte is 8
        // bits and takes 2 characters, 4 bytes are 32 bits and take 7.
        static constexpr PB_INT tailChars[] = {0, 2, 4, 5, 7};
        PB_ASSERT(n / 5 <= PB_INT_MAX / 8 - 1);
        return n / 5 * 8 + (pad ? (n % 5 ? 8 : 0) : tailChars[n % 5]);
    }
    default: {
        // The same in sixes: 4 bytes make one full group of 4 characters plus a tail of 2, so 6 in
        // all, or 8 with padding.
        static constexpr PB_INT tailChars[] = {0, 2, 3};
        PB_ASSERT(n / 3 <= PB_INT_MAX / 4 - 1);
        return n / 3 * 4 + (pad ? (n % 3 ? 4 : 0) : tailChars[n % 3]);
    }
    }
}

void encodeBase16(const uint8_t *in, PB_INT n, char *out)
{
    for (PB_INT i = 0; i < n; i++) {
        *out++ = BASE16_ALPHABET[in[i] >> 4];
        *out++ = BASE16_ALPHABET[in[i] & 15];
    }
}

// Gathers 5 bytes into 40 bits and takes 8 characters from the top down. The tail uses the same
// bit positions with zeros for the missing bytes: the single byte 0x66 gives the values 12 and 24,
// "MY", followed by six "=" when padded.
void encodeBase32(const uint8_t *in, PB_INT n, char *out, const char *alphabet, bool pad)
{
    PB_INT i = 0;
    for (; n - i >= 5; i += 5) {
        const uint64_t v = (uint64_t)in[i] << 32 | (uint64_t)in[i + 1] << 24 | (uint64_t)in[i + 2] << 16 |
                           (uint64_t)in[i + 3] << 8 | in[i + 4];
        for (int k = 0; k < 8; k++) *out++ = alphabet[(v >> (35 - 5 * k)) & 31];
    }
    const PB_INT rest = n - i;
    if (!rest) return;
    uint64_t v = 0;
    for (PB_INT k = 0; k < rest; k++) v |= (uint64_t)in[i + k] << (32 - 8 * k);
    static constexpr int tailChars[] = {0, 2, 4, 5, 7};
    // Must agree with tailChars in encodedLength, which sized the output.
    for (int k = 0; k < tailChars[rest]; k++) *out++ = alphabet[(v >> (35 - 5 * k)) & 31];
    if (pad)
        for (int k = tailChars[rest]; k < 8; k++) *out++ = '=';
}

// Full groups go through the pair table, two lookups of 12 bits for 3 bytes; only the tail uses
// the alphabet directly.
void encodeBase64(const uint8_t *in, PB_INT n, char *out, const char *alphabet, const PairTable &pairs, bool pad)
{
    PB_INT i = 0;
    for (; n - i >= 3; i += 3) {
        const uint32_t v = (uint32_t)in[i] << 16 | (uint32_t)in[i + 1] << 8 | in[i + 2];
        const uint16_t first = pairs[v >> 12];
        const uint16_t second = pairs[v & 0xFFF];
        memcpy(out, &first, 2);
        memcpy(out + 2, &second, 2);
        out += 4;
    }
    const PB_INT rest = n - i;
    if (!rest) return;
    // One or two bytes are left. 0x4D alone gives 0x4D0000 and so "TQ==", while 0x4D 0x61 gives
    // "TWE=".
    const uint32_t v = (uint32_t)in[i] << 16 | (rest > 1 ? (uint32_t)in[i + 1] << 8 : 0);
    *out++ = alphabet[v >> 18];
    *out++ = alphabet[(v >> 12) & 63];
    if (rest > 1) *out++ = alphabet[(v >> 6) & 63];
    if (pad) {
        *out++ = '=';
        if (rest == 1) *out++ = '=';
    }
}

// Writes exactly encodedLength characters for the same encoding and pad, with no terminator and no
// line breaks; the caller provides the room. Base16 has no use for pad.
void encodeRaw(const uint8_t *in, PB_INT n, char *out, rfcBaseEncoding encoding, bool pad)
{
    switch (encoding) {
    case RFC_BASE_ENCODING_BASE16: encodeBase16(in, n, out); break;
    case RFC_BASE_ENCODING_BASE32: encodeBase32(in, n, out, BASE32_ALPHABET, pad); break;
    case RFC_BASE_ENCODING_BASE32HEX: encodeBase32(in, n, out, BASE32HEX_ALPHABET, pad); break;
    case RFC_BASE_ENCODING_BASE64: encodeBase64(in, n, out, BASE64_ALPHABET, BASE64_PAIRS, pad); break;
    default: encodeBase64(in, n, out, BASE64URL_ALPHABET, BASE64URL_PAIRS, pad); break;
    }
}

/* A buffer that adopts a block of length bytes (the block may be null when length is 0). */
pbBuffer *adoptBytes(void *bytes, PB_INT length)
{
    // The block may exist although nothing was written to it, as when a decoder met only skipped
    // characters, so it is freed here rather than handed on.
    if (!length) {
        pbMemFree(bytes);
        return pbBufferCreate();
    }
    return pbBufferCreateFromBytesUse(bytes, length);
}

/* ---- decoding ------------------------------------------------------------------------------ */

enum class Skip { Yes, Fail };

/* What the byte classes say about a byte that is no data or pad character. */
Skip classify(PB_CHAR ch, bool outside, rfcBaseFlags flags)
{
    // Each byte answers to one flag only, and newlines are settled before white space. Ignoring
    // white space or non-alphabet characters therefore does not let a line feed through; that
    // takes RFC_BASE_FLAG_DECODE_IGNORE_NLF. With outside set, both Unicode tests are passed over
    // and only the non-alphabet flag counts.
    if (!outside && pbUnicodeIsNlf(ch)) return flags & RFC_BASE_FLAG_DECODE_IGNORE_NLF ? Skip::Yes : Skip::Fail;
    if (!outside && pbUnicodeIsWhiteSpace(ch))
        return flags & RFC_BASE_FLAG_DECODE_IGNORE_WHITE_SPACE ? Skip::Yes : Skip::Fail;
    return flags & RFC_BASE_FLAG_DECODE_IGNORE_NON_ALPHABET ? Skip::Yes : Skip::Fail;
}

/* Output block sized for the longest result; shrunk when adopted. */
struct Output {
    uint8_t *bytes = nullptr;
    PB_INT length = 0;

    // With capacity 0 there is no block at all, and bytes stays null.
    explicit Output(PB_INT capacity) : bytes(capacity ? (uint8_t *)pbMemAlloc(capacity) : nullptr) {}
    ~Output() { pbMemFree(bytes); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Hands the block over, to be called once at the end of a successful decode. Clearing bytes
    // first keeps the destructor from freeing what the buffer now owns; on the failure paths the
    // destructor frees it. An empty result skips the resize and leaves the block to adoptBytes.
    pbBuffer *take()
    {
        uint8_t *block = bytes;
        bytes = nullptr;
        if (length && block) block = (uint8_t *)pbMemRealloc(block, length);
        return adoptBytes(block, length);
    }
};

pbBuffer *decodeBase16(const uint8_t *in, PB_INT n, rfcBaseFlags flags)
{
    // Each output byte uses up two digits, so half the input, rounded down, is always enough.
    Output out(n / 2);
    // The first digit of a pair until its partner arrives, or -1. Skipped characters leave it
    // alone, so the two digits of a byte may be separated by ignored ones.
    int high = -1;
    for (PB_INT i = 0; i < n; i++) {
        const uint8_t value = BASE16_DECODE[in[i]];
        if (value < 16) {
            if (high < 0) {
                high = value;
            } else {
                out.bytes[out.length++] = (uint8_t)(high << 4 | value);
                high = -1;
            }
        } else if (classify(in[i], false, flags) == Skip::Fail) {
            return nullptr;
        }
    }
    // An odd number of digits fails whatever the flags are.
    if (high >= 0) return nullptr;
    return out.take();
}

/* The Base32 family (8 characters of 5 bits) and the Base64 family (4 characters of 6 bits). */
template <int GroupChars, int CharBits>
struct Group {
    // 5 bytes for 8 characters of 5 bits, 3 bytes for 4 characters of 6 bits.
    static constexpr int groupBytes = GroupChars * CharBits / 8;

    static uint64_t bits(const uint8_t *values)
    {
        uint64_t v = 0;
        for (int k = 0; k < GroupChars; k++) v = v << CharBits | values[k];
        return v;
    }
    // Writes the first count bytes of the group from the top down; a count below groupBytes serves
    // the incomplete last group.
    static void emit(uint64_t v, uint8_t *out, int count)
    {
        for (int k = 0; k < count; k++) out[k] = (uint8_t)(v >> (8 * (groupBytes - 1 - k)));
    }
};

/* Whole Base64 groups from position i while they hold data characters only; returns the new
   position. */
PB_INT decodeQuads(const uint8_t *in, PB_INT n, PB_INT i, const QuadTables &quad, uint8_t *out, PB_INT &length)
{
    // Resumes behind what is already written. The caller must stand at a group boundary, with
    // neither data nor pad characters pending.
    uint8_t *dest = out + length;
    for (; n - i >= 4; i += 4) {
        const uint32_t v = quad.at[0][in[i]] | quad.at[1][in[i + 1]] | quad.at[2][in[i + 2]] | quad.at[3][in[i + 3]];
        // Leaves before anything is written and with i at the start of the group, so decodeGroups
        // can go through the same characters one by one.
        if (v >> 24) break;
        dest[0] = (uint8_t)(v >> 16);
        dest[1] = (uint8_t)(v >> 8);
        dest[2] = (uint8_t)v;
        dest += 3;
    }
    length = dest - out;
    return i;
}

template <int GroupChars, int CharBits>
pbBuffer *decodeGroups(const uint8_t *in, PB_INT n, const DecodeTable &table, const QuadTables *quad,
                       rfcBaseFlags flags)
{
    using G = Group<GroupChars, CharBits>;
    // One group more than the full groups of the input, as room for an incomplete last one. The
    // capacity is thus never 0, even for empty input.
    Output out(n / GroupChars * G::groupBytes + G::groupBytes);
    uint8_t values[GroupChars];
    // Data characters waiting in values; below GroupChars at the top of the loop.
    int d = 0;
    // Pad characters seen since the last data character. The fast paths need both d and p at 0, as
    // they would otherwise split a pending group or miss data that follows padding.
    PB_INT p = 0;
    PB_INT i = 0;
    while (i < n) {
        if (quad && d == 0 && p == 0) {
            i = decodeQuads(in, n, i, *quad, out.bytes, out.length);
            if (i >= n) break;
        }
        if (d == 0 && p == 0 && n - i >= GroupChars) {
            uint8_t any = 0;
            // With d at 0, values holds nothing pending, so a group that fails the test may
            // overwrite it and then be read again byte by byte.
            for (int k = 0; k < GroupChars; k++) any |= values[k] = table[in[i + k]];
            if (!(any & (PAD | OUTSIDE))) {
                G::emit(G::bits(values), out.bytes + out.length, G::groupBytes);
                out.length += G::groupBytes;
                i += GroupChars;
                continue;
            }
        }
        const uint8_t byte = in[i++];
        const uint8_t value = byte >= 0x80 ? OUTSIDE : table[byte];
        if (value == OUTSIDE) {
            // Bytes from 0x80 up are not looked up as Unicode characters, where 0x85, for one,
            // would pass as a newline; they get by only with the non-alphabet flag.
            if (classify(byte, byte >= 0x80, flags) == Skip::Fail) return nullptr;
            continue;
        }
        // Pads are only counted here. Whether they are right is decided when another data
        // character comes or the input ends.
        if (value == PAD) {
            p++;
            continue;
        }
        // Data after padding fails unless padding is ignored. If it is, the pads count as absent
        // and the pending group goes on: in "TQ==TWFu" the first group becomes T, Q, T, W.
        if (p > 0 && !(flags & RFC_BASE_FLAG_DECODE_IGNORE_PADDING)) return nullptr;
        p = 0;
        values[d++] = value;
        if (d == GroupChars) {
            G::emit(G::bits(values), out.bytes + out.length, G::groupBytes);
            out.length += G::groupBytes;
            d = 0;
        }
    }
    if (d == 0 && p == 0) return out.take();
    // At the end, data and pads must fill exactly one group. The flag lifts this both ways, so
    // "TQ" without its pads and "TQ=" pass too.
    if (d + p != GroupChars && !(flags & RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PADDING)) return nullptr;
    if (d == 0) return out.take();

    int count;
    bool validLength;
    if constexpr (GroupChars == 4) {
        // Bytes made from d pending characters. Two give 12 bits, one byte, and three give 18
        // bits, two bytes. A lone character has only 6 bits; it counts as one byte, for callers
        // that accept invalid lengths.
        static constexpr int bytesOf[] = {0, 1, 1, 2};
        count = bytesOf[d];
        validLength = d != 1;
        // The bits left over behind the last whole byte, 4 after two characters and 2 after three,
        // should be zero. "TQ==" ends in 16 and passes; "TR==" ends in 17 and needs the flag,
        // which then gives the same byte 0x4D.
        const bool padBitsSet = (d == 2 && (values[1] & 0xF)) || (d == 3 && (values[2] & 0x3));
        if (padBitsSet && !(flags & RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PAD_BITS)) return nullptr;
    } else {
        // Tails of 2, 4, 5 and 7 characters are those the encoder produces, and their bits round
        // down to whole bytes. The invalid 1, 3 and 6 round up, so their last bits are kept in a
        // partly filled byte.
        static constexpr int bytesOf[] = {0, 1, 1, 2, 2, 3, 4, 4};
        count = bytesOf[d];
        validLength = d != 1 && d != 3 && d != 6;
    }
    if (!validLength && !(flags & RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_LENGTH)) return nullptr;
    // The places past d hold values of an earlier group or nothing yet, and a rounded-up last byte
    // would take bits from them. With zeros, a lone "T" (19) that the flags let through gives
    // 0x4C.
    for (int k = d; k < GroupChars; k++) values[k] = 0;
    G::emit(G::bits(values), out.bytes + out.length, count);
    out.length += count;
    return out.take();
}

// A null result means rejected input, while input that decodes to nothing gives an empty buffer.
// Only the Base64 pair has quad tables; Base32 passes null and relies on the whole-group test in
// decodeGroups.
pbBuffer *decodeBytes(const uint8_t *in, PB_INT n, rfcBaseEncoding encoding, rfcBaseFlags flags)
{
    switch (encoding) {
    case RFC_BASE_ENCODING_BASE16: return decodeBase16(in, n, flags);
    case RFC_BASE_ENCODING_BASE32: return decodeGroups<8, 5>(in, n, BASE32_DECODE, nullptr, flags);
    case RFC_BASE_ENCODING_BASE32HEX: return decodeGroups<8, 5>(in, n, BASE32HEX_DECODE, nullptr, flags);
    case RFC_BASE_ENCODING_BASE64: return decodeGroups<4, 6>(in, n, BASE64_DECODE, &BASE64_QUAD, flags);
    default: return decodeGroups<4, 6>(in, n, BASE64URL_DECODE, &BASE64URL_QUAD, flags);
    }
}

/* The string's characters as bytes, non-ASCII ones as "?", in a buffer that adopts them. */
pbBuffer *asciiBuffer(pbString *string)
{
    // "?" is in none of the alphabets, so a non-ASCII character ends up rejected or skipped under
    // the non-alphabet flag, like other foreign characters.
    PB_INT length = 0;
    char *bytes = pbStringConvertToAscii(string, PB_FALSE, &length);
    return adoptBytes(bytes, length);
}

}  // namespace

extern "C" {

pbBuffer *rfcBaseEncode(pbBuffer *buffer, rfcBaseEncoding encoding)
{
    auto options = pb::adopt(rfcBaseOptionsCreate());
    return rfcBaseEncodeWithOptions(buffer, encoding, options.get());
}

pbBuffer *rfcBaseEncodeWithOptions(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseOptions *options)
{
    PB_ASSERT(buffer);
    PB_ASSERT(RFC_BASE_ENCODING_OK( encoding ));
    PB_ASSERT(options);
    const rfcBaseFlags flags = rfcBaseOptionsFlags(options);
    const PB_INT n = pbBufferLength(buffer);
    const uint8_t *in = pbBufferBacking(buffer);
    const PB_INT textLength = encodedLength(n, encoding, !(flags & RFC_BASE_FLAG_ENCODE_OMIT_PADDING));

    char nlf[2];
    // A length of 0 turns off both line breaks and the trailing newline, whatever the line length
    // and flags say.
    const PB_INT nlfLength = rfc___NlfBytes(rfcBaseOptionsOutputNlf(options), nlf);
    const PB_INT lineLength = nlfLength ? rfcBaseOptionsOutputLineLength(options) : -1;
    const bool trailing = nlfLength && (flags & RFC_BASE_FLAG_ENCODE_ENSURE_TRAILING_NLF);
    // Breaks stand between lines only, hence the "- 1": with lines of 76, a text of 152 characters
    // has one break and one of 153 has two.
    const PB_INT breaks = lineLength > 0 && textLength > 0 ? (textLength - 1) / lineLength : 0;
    const PB_INT newlines = breaks + (trailing ? 1 : 0);
    // A newline is at most the 2 bytes of nlf, so this keeps the total below from overflowing.
    PB_ASSERT(newlines <= (PB_INT_MAX - textLength) / 2);
    const PB_INT total = textLength + newlines * nlfLength;
    // Empty input still gives a lone newline when a trailing one is asked for, as total is then
    // not 0.
    if (!total) return pbBufferCreate();

    char *out = (char *)pbMemAlloc(total);
    if (!breaks) {
        encodeRaw(in, n, out, encoding, !(flags & RFC_BASE_FLAG_ENCODE_OMIT_PADDING));
    } else {
        // Encode at the end of the block, then move each line into place in front of its newline.
        char *text = out + total - textLength;
        encodeRaw(in, n, text, encoding, !(flags & RFC_BASE_FLAG_ENCODE_OMIT_PADDING));
        char *dest = out;
        for (PB_INT done = 0; done < textLength; done += lineLength) {
            const PB_INT count = textLength - done < lineLength ? textLength - done : lineLength;
            // Source and target may overlap, so memcpy would not do. The target never overtakes
            // unread text, because the gap between them is the newlines still to be written. Six
            // characters in lines of 4 with a 2-byte newline: the text starts at 2, the first line
            // moves to 0, the newline fills 4 and 5, and the rest already stands at 6.
            memmove(dest, text + done, (size_t)count);
            dest += count;
            if (done + count < textLength) {
                memcpy(dest, nlf, (size_t)nlfLength);
                dest += nlfLength;
            }
        }
    }
    // Has to follow the moves: with line breaks, the end of the encoded text lay in these bytes
    // until then.
    if (trailing) memcpy(out + total - nlfLength, nlf, (size_t)nlfLength);
    return pbBufferCreateFromBytesUse(out, total);
}

pbString *rfcBaseEncodeToString(pbBuffer *buffer, rfcBaseEncoding encoding)
{
    auto options = pb::adopt(rfcBaseOptionsCreate());
    return rfcBaseEncodeToStringWithOptions(buffer, encoding, options.get());
}

pbString *rfcBaseEncodeToStringWithOptions(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseOptions *options)
{
    auto encoded = pb::adopt(rfcBaseEncodeWithOptions(buffer, encoding, options));
    return pbStringCreateFromAscii((const char *)pbBufferBacking(encoded.get()), pbBufferLength(encoded.get()));
}

/* Decoding reads nothing of the options but their flags, so the calls without options make none
   (an options object was a tenth of decoding a kilobyte); default options have no flags. */
pbBuffer *rfcBaseTryDecode(pbBuffer *buffer, rfcBaseEncoding encoding)
{
    return rfcBaseTryDecodeWithFlags(buffer, encoding, 0);
}

pbBuffer *rfcBaseTryDecodeWithFlags(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseFlags flags)
{
    PB_ASSERT(buffer);
    PB_ASSERT(RFC_BASE_ENCODING_OK( encoding ));
    // Null arguments and unknown encodings abort, whereas malformed input is an ordinary outcome
    // and returns null.
    return decodeBytes(pbBufferBacking(buffer), pbBufferLength(buffer), encoding, flags);
}

pbBuffer *rfcBaseTryDecodeWithOptions(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseOptions *options)
{
    PB_ASSERT(buffer);
    PB_ASSERT(RFC_BASE_ENCODING_OK( encoding ));
    PB_ASSERT(options);
    return rfcBaseTryDecodeWithFlags(buffer, encoding, rfcBaseOptionsFlags(options));
}

pbBuffer *rfcBaseTryDecodeString(pbString *string, rfcBaseEncoding encoding)
{
    auto options = pb::adopt(rfcBaseOptionsCreate());
    return rfcBaseTryDecodeStringWithOptions(string, encoding, options.get());
}

pbBuffer *rfcBaseTryDecodeStringWithFlags(pbString *string, rfcBaseEncoding encoding, rfcBaseFlags flags)
{
    auto options = pb::adopt(rfcBaseOptionsCreate());
    rfcBaseOptionsSetFlags(options.ptr(), flags);
    return rfcBaseTryDecodeStringWithOptions(string, encoding, options.get());
}

pbBuffer *rfcBaseTryDecodeStringWithOptions(pbString *string, rfcBaseEncoding encoding, rfcBaseOptions *options)
{
    PB_ASSERT(string);
    PB_ASSERT(RFC_BASE_ENCODING_OK( encoding ));
    PB_ASSERT(options);
    auto bytes = pb::adopt(asciiBuffer(string));
    return rfcBaseTryDecodeWithOptions(bytes.get(), encoding, options);
}

}  // extern "C"

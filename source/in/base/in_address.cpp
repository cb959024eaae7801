/* IP addresses: the two text parsers, the three printers, classification, order, matching bits and
   the socket-address conversions. The parsers read the text's code points in place, field by
   field, with the system's integer scanner for every field that is not plain digits. */
#include "in/base/in_address.h"
#include "in/base/in_address_private.h"

#include <netinet/in.h>
#include <sanitizer/asan_interface.h>
#include <string.h>
#include <sys/socket.h>

#include "in/in_private.h"
#include "iri/iri_gens.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_obj_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_properties.h"

/* The conversions the assertion texts name. */
#ifndef PB_INT_FROM
#define PB_INT_FROM(x) ((PB_INT)(x))
#endif
#ifndef PB_SIZEOF
#define PB_SIZEOF(x) ((PB_INT)sizeof(x))
#endif

struct inAddress {
    pbObj obj;
    PB_INT version;
    uint8_t bytes[16];
};

PB_TYPE_CREATE_DECLARE(inAddress, inAddress);

namespace {

PB_INT lengthOf(PB_INT version) { return version == IN_ADDRESS_VERSION_4 ? 4 : 16; }

PB_INT addressCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inAddress *)objA, *b = (inAddress *)objB;
    if (a->version != b->version) return a->version < b->version ? -1 : 1;
    const int c = memcmp(a->bytes, b->bytes, 16);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

pbString *addressToString(pbObj *obj) { return inAddressToStringShrink((inAddress *)obj); }

/* The blocks of a few freed addresses, kept by the thread that freed them for its next ones: a
   parse makes an address and its caller soon drops it, and malloc and free cost as much as the
   parse itself. Freed at the thread's end; under AddressSanitizer a kept block stays poisoned, so
   a use after free is still found. */
struct BlockCache {
    static constexpr int kBlocks = 8;
    void *blocks[kBlocks];
    int count;
    bool releaseSet;
};

// Trivial, so an access runs no guard; initial-exec, so it runs no call into the dynamic linker
// either (the cache's few bytes come from the static TLS surplus when the library is loaded late).
thread_local BlockCache blockCache __attribute__((tls_model("initial-exec")));

void releaseBlocks()
{
    BlockCache &cache = blockCache;
    while (cache.count) pbMemFree(cache.blocks[--cache.count]);
}

void addressDealloc(pbObj *obj)
{
    BlockCache &cache = blockCache;
    if (cache.count == BlockCache::kBlocks) return pbMemFree(obj);
    if (!cache.releaseSet) {
        struct Release {
            ~Release() { releaseBlocks(); }
        };
        static thread_local Release release;
        (void)release;
        cache.releaseSet = true;
    }
    ASAN_POISON_MEMORY_REGION(obj, sizeof(inAddress));
    cache.blocks[cache.count++] = obj;
}

inAddress *create(PB_INT version, const uint8_t *bytes)
{
    BlockCache &cache = blockCache;
    inAddress *ina;
    if (cache.count) {
        void *block = cache.blocks[--cache.count];
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(inAddress));
        ina = (inAddress *)pb___ObjCreateAt(block, sizeof(inAddress), &in___sort_IN_ADDRESS);
        memset(ina->bytes, 0, sizeof ina->bytes);
    } else {
        ina = inAddressCreateObj();
    }
    ina->version = version;
    memcpy(ina->bytes, bytes, (size_t)lengthOf(version));
    return ina;
}

/* Text scanning. White space is Unicode White_Space, as the string trim and the integer scanner
   see it; the ASCII test first keeps the common case fast. */
bool isSpace(PB_CHAR ch)
{
    if (ch < 0x80) return ch == ' ' || (ch >= 0x09 && ch <= 0x0D);
    return PB_CHAR_OK(ch) && pbUnicodeIsWhiteSpace(ch);
}

struct Text {
    const PB_CHAR *chars;
    PB_INT length;
};

Text trimmed(Text t)
{
    while (t.length && isSpace(t.chars[0])) t.chars++, t.length--;
    while (t.length && isSpace(t.chars[t.length - 1])) t.length--;
    return t;
}

PB_INT findChar(Text t, PB_INT from, PB_CHAR ch)
{
    for (PB_INT i = from; i < t.length; i++)
        if (t.chars[i] == ch) return i;
    return -1;
}

/* Split at '.' into four fields (the fourth keeps the rest), each a decimal 0..255. */
bool parseV4Fields(Text t, uint8_t out[4])
{
    PB_INT start = 0;
    for (int i = 0; i < 4; i++) {
        const PB_INT end = i < 3 ? findChar(t, start, '.') : t.length;
        if (end < 0) return false;
        PB_INT value;
        if (!in::scanField(t.chars + start, end - start, 10, 255, &value)) return false;
        out[i] = (uint8_t)value;
        start = end + 1;
    }
    return true;
}

bool parseV4(Text t, uint8_t out[4]) { return parseV4Fields(trimmed(t), out); }

/* One field of an IPv6 text: a range of the text, or a group value already known (the halves of
   an embedded IPv4 address, the zero groups of the run). */
struct Field {
    PB_INT start = 0;
    PB_INT length = 0;
    PB_INT value = -1;
    bool empty() const { return value < 0 && length == 0; }
};

constexpr int kMaxFields = 11;

bool parseV6(Text t, uint8_t out[16])
{
    t = trimmed(t);
    Field fields[kMaxFields];
    int count = 0;
    PB_INT start = 0;
    for (PB_INT i = 0; i <= t.length; i++) {
        if (i < t.length && t.chars[i] != ':') continue;
        // Ten fields are too many whatever they hold (nine at most can remain, see below).
        if (count == 10) return false;
        fields[count].start = start;
        fields[count].length = i - start;
        count++;
        start = i + 1;
    }
    if (count < 3) return false;
    if (count == 3 && fields[0].empty() && fields[1].empty() && fields[2].empty()) {
        memset(out, 0, 16);
        return true;
    }

    uint8_t v4[4];
    Field &last = fields[count - 1];
    // An embedded IPv4 address has its full stops.
    if (findChar(Text{t.chars + last.start, last.length}, 0, '.') >= 0 &&
        parseV4Fields(Text{t.chars + last.start, last.length}, v4)) {
        last = Field{};
        last.value = v4[0] * 256 + v4[1];
        fields[count].value = v4[2] * 256 + v4[3];
        count++;
    }

    // Nine fields stand for eight groups when a leading or trailing "::" stands for one zero
    // group (::1:2:3:4:5:6:7, 1:2:3:4:5:6:7::), as the printer writes them.
    const bool leadingRun = fields[0].empty() && fields[1].empty();
    const bool trailingRun = fields[count - 2].empty() && fields[count - 1].empty();
    if (count > 9 || (count == 9 && !leadingRun && !trailingRun)) return false;

    // The zero run: its place, with the empty fields that mark it removed.
    int runAt = -1;
    Field kept[kMaxFields];
    int keptCount = 0;
    if (leadingRun) {
        runAt = 0;
        for (int i = 2; i < count; i++) kept[keptCount++] = fields[i];
    } else if (trailingRun) {
        for (int i = 0; i < count - 2; i++) kept[keptCount++] = fields[i];
        runAt = keptCount;
    } else {
        for (int i = 0; i < count; i++) {
            if (runAt < 0 && i > 0 && i < count - 1 && fields[i].empty()) {
                runAt = keptCount;
                continue;
            }
            kept[keptCount++] = fields[i];
        }
    }
    const int zeros = runAt >= 0 && keptCount < 8 ? 8 - keptCount : 0;
    if (keptCount + zeros != 8) return false;

    int group = 0;
    for (int i = 0; i <= keptCount; i++) {
        if (i == runAt)
            for (int z = 0; z < zeros; z++, group++) out[2 * group] = out[2 * group + 1] = 0;
        if (i == keptCount) break;
        PB_INT value = kept[i].value;
        if (value < 0 && !in::scanField(t.chars + kept[i].start, kept[i].length, 16, 0xFFFF, &value)) return false;
        out[2 * group] = (uint8_t)(value >> 8);
        out[2 * group + 1] = (uint8_t)value;
        group++;
    }
    return true;
}

Text textOf(pbString *pbs) { return Text{pbStringBacking(pbs), pbStringLength(pbs)}; }

/* The common IPv4 form, four fields of plain digits and nothing else, in one pass; false for any
   other text, which the general parsers then read (they read this form the same way). */
bool parsePlainV4(Text t, uint8_t out[4])
{
    PB_INT i = 0;
    for (int field = 0; field < 4; field++) {
        if (field && (i >= t.length || t.chars[i++] != '.')) return false;
        const PB_INT start = i;
        unsigned value = 0;
        for (; i < t.length && t.chars[i] >= '0' && t.chars[i] <= '9'; i++) {
            value = value * 10 + (unsigned)(t.chars[i] - '0');
            if (value > 255) return false;
        }
        if (i == start) return false;
        out[field] = (uint8_t)value;
    }
    return i == t.length;
}

int hexDigit(PB_CHAR ch)
{
    if (ch >= '0' && ch <= '9') return (int)(ch - '0');
    if (ch >= 'a' && ch <= 'f') return (int)(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F') return (int)(ch - 'A' + 10);
    return -1;
}

/* The common IPv6 forms in one pass: groups of one to four hex digits, at most one "::", perhaps
   a plain IPv4 address last, nothing else. False for any other text, which parseV6 then reads; it
   reads these the same way (the field split, the zero run and the scanner cost it three times
   this one). */
bool parsePlainV6(Text t, uint8_t out[16])
{
    uint8_t groups[16];
    int count = 0, runAt = -1;
    PB_INT i = 0;
    if (t.length >= 2 && t.chars[0] == ':' && t.chars[1] == ':') {
        runAt = 0;
        i = 2;
    }
    while (i < t.length) {
        const PB_INT start = i;
        unsigned value = 0;
        for (int digit; i < t.length && i - start < 5 && (digit = hexDigit(t.chars[i])) >= 0; i++)
            value = value << 4 | (unsigned)digit;
        if (i == start || i - start > 4) return false;
        if (i < t.length && t.chars[i] == '.') {
            if (count > 6 || !parsePlainV4(Text{t.chars + start, t.length - start}, groups + 2 * count)) return false;
            count += 2;
            break;
        }
        if (count == 8) return false;
        groups[2 * count] = (uint8_t)(value >> 8);
        groups[2 * count + 1] = (uint8_t)value;
        count++;
        if (i == t.length) break;
        if (t.chars[i++] != ':' || i == t.length) return false;
        if (t.chars[i] == ':') {
            if (runAt >= 0) return false;
            runAt = count;
            i++;
        }
    }
    if (runAt < 0 ? count != 8 : count > 7) return false;
    const int before = runAt < 0 ? count : runAt;
    const int zeros = 8 - count;
    memcpy(out, groups, (size_t)(2 * before));
    memset(out + 2 * before, 0, (size_t)(2 * zeros));
    memcpy(out + 2 * (before + zeros), groups + 2 * before, (size_t)(2 * (count - before)));
    return true;
}

inAddress *tryCreate(Text t)
{
    uint8_t bytes[16];
    if (parsePlainV4(t, bytes)) return create(IN_ADDRESS_VERSION_4, bytes);
    // A text the IPv6 form takes holds a colon, which no IPv4 text does: the order is kept.
    if (parsePlainV6(t, bytes)) return create(IN_ADDRESS_VERSION_6, bytes);
    if (parseV4(t, bytes)) return create(IN_ADDRESS_VERSION_4, bytes);
    if (parseV6(t, bytes)) return create(IN_ADDRESS_VERSION_6, bytes);
    return nullptr;
}

/* Printing into a small ASCII buffer. */
struct Out {
    char text[48];
    int length = 0;
    void put(char ch) { text[length++] = ch; }
    void putDecimal(unsigned value)
    {
        char digits[3];
        int n = 0;
        do digits[n++] = (char)('0' + value % 10), value /= 10;
        while (value);
        while (n) put(digits[--n]);
    }
    void putHex(unsigned value, int minDigits)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        char digits[4];
        int n = 0;
        do digits[n++] = kDigits[value & 0xF], value >>= 4;
        while (value);
        while (n < minDigits) digits[n++] = '0';
        while (n) put(digits[--n]);
    }
    pbString *toString() const { return pbStringCreateFromAscii(text, length); }
};

unsigned groupAt(const inAddress *ina, int group) { return ina->bytes[2 * group] * 256u + ina->bytes[2 * group + 1]; }

void putV4(Out &out, const inAddress *ina)
{
    for (int i = 0; i < 4; i++) {
        if (i) out.put('.');
        out.putDecimal(ina->bytes[i]);
    }
}

bool inRange(const inAddress *ina, const uint8_t *prefix, int bits)
{
    for (int i = 0; bits > 0; i++, bits -= 8) {
        const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
        if ((ina->bytes[i] & mask) != prefix[i]) return false;
    }
    return true;
}

struct Range {
    uint8_t prefix[4];
    int bits;
};

template <size_t N>
bool inAnyRange(const inAddress *ina, const Range (&ranges)[N])
{
    for (const Range &r : ranges)
        if (inRange(ina, r.prefix, r.bits)) return true;
    return false;
}

bool allBytes(const inAddress *ina, uint8_t value)
{
    for (PB_INT i = 0; i < lengthOf(ina->version); i++)
        if (ina->bytes[i] != value) return false;
    return true;
}

/* The socket address layouts, in one zeroed area. */
union SockaddrArea {
    struct sockaddr sa;
    struct sockaddr_in in;
    struct sockaddr_in6 in6;
};

}  // namespace

/* A whole field read by the integer scanner in base 10 or 16, its value compared unsigned with
   max. Plain ASCII digits are read here (a value above max fails whatever follows); anything else
   (signs, blanks, other digits) goes to the scanner itself. */
bool in::scanField(const PB_CHAR *chars, PB_INT length, PB_INT base, PB_INT max, PB_INT *out)
{
    if (length == 0) return false;
    PB_INT value = 0;
    PB_INT i = 0;
    for (; i < length; i++) {
        const PB_CHAR ch = chars[i];
        PB_INT digit;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else break;
        value = value * base + digit;
        if (value > max) return false;
    }
    if (i < length) {
        PB_INT consumed;
        if (!pbFormatTryDecodeIntChars(chars, length, base, &value, &consumed) || consumed != length) return false;
        if ((PB___INT_UNSIGNED)value > (PB___INT_UNSIGNED)max) return false;
    }
    *out = value;
    return true;
}

PB_TYPE_DEFINE(in, IN_ADDRESS, inAddress, inAddress, nullptr, addressCompare, addressToString,
               .dealloc = addressDealloc);

extern "C" {

inAddress *inAddressCreate(PB_INT version)
{
    PB_INT ver = version;
    PB_ASSERT(IN_ADDRESS_VERSION_OK( ver ));
    static const uint8_t zero[16] = {};
    return create(ver, zero);
}

inAddress *inAddressCreateV4(const uint8_t *source)
{
    PB_ASSERT(source);
    return create(IN_ADDRESS_VERSION_4, source);
}

inAddress *inAddressCreateV6(const uint8_t *source)
{
    PB_ASSERT(source);
    return create(IN_ADDRESS_VERSION_6, source);
}

inAddress *inAddressCreateFrom(inAddress *source)
{
    PB_ASSERT(source);
    return create(source->version, source->bytes);
}

inAddress *inAddressCreateV6FromV4(inAddress *ina)
{
    PB_ASSERT(ina);
    PB_ASSERT(inAddressVersion( ina ) == IN_ADDRESS_VERSION_4);
    uint8_t bytes[16] = {};
    memcpy(bytes + 12, ina->bytes, 4);
    return create(IN_ADDRESS_VERSION_6, bytes);
}

inAddress *inAddressTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return tryCreate(textOf(pbs));
}

inAddress *inAddressTryCreateFromChars(const PB_CHAR *chs, PB_INT chsLength)
{
    auto pbs = pb::adopt(pbStringCreateFromCharsCopy(chs, chsLength));
    return inAddressTryCreateFromString(pbs.get());
}

inAddress *inAddressTryCreateFromCstr(const char *cstr, PB_INT cstrLength)
{
    // An ASCII text of an address's length is its own code points: read in place, no string made.
    if (cstr) {
        const PB_INT length = cstrLength < 0 ? (PB_INT)strlen(cstr) : cstrLength;
        PB_CHAR chars[64];
        bool ascii = length <= (PB_INT)(sizeof chars / sizeof chars[0]);
        for (PB_INT i = 0; ascii && i < length; i++) {
            ascii = (unsigned char)cstr[i] < 0x80;
            chars[i] = (unsigned char)cstr[i];
        }
        if (ascii) return tryCreate(Text{chars, length});
    }
    auto pbs = pb::adopt(pbStringCreateFromCstr(cstr, cstrLength));
    return inAddressTryCreateFromString(pbs.get());
}

inAddress *inAddressTryCreateFromWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    auto pbs = pb::adopt(pbStringCreateFromWcstr(wcstr, wcstrLength));
    return inAddressTryCreateFromString(pbs.get());
}

inAddress *inAddressTryCreateV4FromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    uint8_t bytes[4];
    return parseV4(textOf(pbs), bytes) ? create(IN_ADDRESS_VERSION_4, bytes) : nullptr;
}

inAddress *inAddressTryCreateV6FromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    uint8_t bytes[16];
    return parseV6(textOf(pbs), bytes) ? create(IN_ADDRESS_VERSION_6, bytes) : nullptr;
}

inAddress *inAddressTryCreateFromHost(pbString *pbs)
{
    PB_ASSERT(pbs);
    if (!iriGensValidatePart(IRI_GENS_PART_HOST, pbs)) return nullptr;
    Text t = textOf(pbs);
    uint8_t bytes[16];
    if (t.length >= 2 && t.chars[0] == '[' && t.chars[t.length - 1] == ']')
        return parseV6(Text{t.chars + 1, t.length - 2}, bytes) ? create(IN_ADDRESS_VERSION_6, bytes) : nullptr;
    return parseV4(t, bytes) ? create(IN_ADDRESS_VERSION_4, bytes) : nullptr;
}

inAddress *inAddressTryCreateFromBuffer(pbBuffer *buf)
{
    PB_ASSERT(buf);
    const PB_INT length = pbBufferLength(buf);
    if (length == 4) return create(IN_ADDRESS_VERSION_4, pbBufferBacking(buf));
    if (length == 16) return create(IN_ADDRESS_VERSION_6, pbBufferBacking(buf));
    return nullptr;
}

PB_INT inAddressVersion(inAddress *ina)
{
    PB_ASSERT(ina);
    return ina->version;
}

PB_BOOL inAddressIsV4(inAddress *ina) { return PB_BOOL_FROM(inAddressVersion(ina) == IN_ADDRESS_VERSION_4); }

PB_BOOL inAddressIsV6(inAddress *ina) { return PB_BOOL_FROM(inAddressVersion(ina) == IN_ADDRESS_VERSION_6); }

PB_INT inAddressLength(inAddress *ina) { return lengthOf(inAddressVersion(ina)); }

const uint8_t *inAddressBacking(inAddress *ina)
{
    PB_ASSERT(ina);
    return ina->bytes;
}

PB_INT inAddressByteAt(inAddress *ina, PB_INT byteIdx)
{
    PB_ASSERT(ina);
    PB_ASSERT(byteIdx >= 0);
    PB_ASSERT(byteIdx < inAddressLength( ina ));
    return ina->bytes[byteIdx];
}

void inAddressSetByteAt(inAddress **ina, PB_INT byteIdx, PB_INT value)
{
    PB_ASSERT(ina);
    PB_ASSERT(*ina);
    PB_ASSERT(byteIdx >= 0);
    PB_ASSERT(byteIdx < inAddressLength( *ina ));
    pb::makePrivate(ina, inAddressCreateFrom)->bytes[byteIdx] = (uint8_t)value;
}

pbBuffer *inAddressToBuffer(inAddress *ina)
{
    return pbBufferCreateFromBytesCopy(inAddressBacking(ina), inAddressLength(ina));
}

PB_BOOL inAddressIsAllZero(inAddress *ina)
{
    PB_ASSERT(ina);
    return PB_BOOL_FROM(allBytes(ina, 0));
}

PB_BOOL inAddressIsAllOne(inAddress *ina)
{
    PB_ASSERT(ina);
    return PB_BOOL_FROM(allBytes(ina, 0xFF));
}

PB_BOOL inAddressIsLoopback(inAddress *ina)
{
    PB_ASSERT(ina);
    static const uint8_t v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (ina->version == IN_ADDRESS_VERSION_4) return PB_BOOL_FROM(ina->bytes[0] == 127);
    return PB_BOOL_FROM(memcmp(ina->bytes, v6Loopback, 16) == 0);
}

PB_BOOL inAddressIsPrivate(inAddress *ina)
{
    PB_ASSERT(ina);
    static const Range v4[] = {{{10}, 8}, {{172, 16}, 12}, {{192, 168}, 16}};
    static const Range v6[] = {{{0xFC}, 7}};
    return PB_BOOL_FROM(ina->version == IN_ADDRESS_VERSION_4 ? inAnyRange(ina, v4) : inAnyRange(ina, v6));
}

PB_BOOL inAddressIsMulticast(inAddress *ina)
{
    PB_ASSERT(ina);
    static const Range v4[] = {{{224}, 4}};
    static const Range v6[] = {{{0xFF}, 8}};
    return PB_BOOL_FROM(ina->version == IN_ADDRESS_VERSION_4 ? inAnyRange(ina, v4) : inAnyRange(ina, v6));
}

PB_BOOL inAddressIsLinkLocalUnicast(inAddress *ina)
{
    PB_ASSERT(ina);
    static const Range v4[] = {{{169, 254}, 16}};
    static const Range v6[] = {{{0xFE, 0x80}, 10}};
    return PB_BOOL_FROM(ina->version == IN_ADDRESS_VERSION_4 ? inAnyRange(ina, v4) : inAnyRange(ina, v6));
}

PB_BOOL inAddressIsDocumentation(inAddress *ina)
{
    PB_ASSERT(ina);
    static const Range v4[] = {{{192, 0, 2}, 24}, {{198, 51, 100}, 24}, {{203, 0, 113}, 24}};
    static const Range v6[] = {{{0x20, 0x01, 0x0D, 0xB8}, 32}};
    return PB_BOOL_FROM(ina->version == IN_ADDRESS_VERSION_4 ? inAnyRange(ina, v4) : inAnyRange(ina, v6));
}

PB_BOOL inAddressIsGlobalUnicast(inAddress *ina)
{
    return PB_BOOL_FROM(!inAddressIsAllZero(ina) && !inAddressIsMulticast(ina) && !inAddressIsLinkLocalUnicast(ina) &&
                        !inAddressIsLoopback(ina));
}

PB_BOOL inAddressIsUnicast(inAddress *ina)
{
    return PB_BOOL_FROM(inAddressIsGlobalUnicast(ina) || inAddressIsLinkLocalUnicast(ina) || inAddressIsLoopback(ina));
}

pbString *inAddressToStringShrink(inAddress *ina)
{
    PB_ASSERT(ina);
    Out out;
    if (ina->version == IN_ADDRESS_VERSION_4) {
        putV4(out, ina);
        return out.toString();
    }
    // The longest run of zero groups, the first of equal ones; a single zero group counts.
    int runStart = -1, runLength = 0;
    for (int g = 0; g < 8;) {
        if (groupAt(ina, g) != 0) {
            g++;
            continue;
        }
        int end = g;
        while (end < 8 && groupAt(ina, end) == 0) end++;
        if (end - g > runLength) runStart = g, runLength = end - g;
        g = end;
    }
    for (int g = 0; g < 8; g++) {
        if (g == runStart) {
            out.put(':');
            out.put(':');
            g += runLength - 1;
            continue;
        }
        if (g > 0 && g != runStart + runLength) out.put(':');
        out.putHex(groupAt(ina, g), 1);
    }
    return out.toString();
}

pbString *inAddressToStringExpand(inAddress *ina)
{
    PB_ASSERT(ina);
    Out out;
    if (ina->version == IN_ADDRESS_VERSION_4) {
        putV4(out, ina);
        return out.toString();
    }
    for (int g = 0; g < 8; g++) {
        if (g) out.put(':');
        out.putHex(ina->bytes[2 * g], 2);
        out.putHex(ina->bytes[2 * g + 1], 2);
    }
    return out.toString();
}

pbString *inAddressToHost(inAddress *ina)
{
    PB_ASSERT(ina);
    if (ina->version == IN_ADDRESS_VERSION_4) return inAddressToStringShrink(ina);
    return pbStringCreateFromFormatCstr("[%~s]", -1, inAddressToStringShrink(ina));
}

PB_INT inAddressMatchingBits(inAddress *a, inAddress *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    if (a->version != b->version) return 0;
    PB_INT bits = 0;
    for (PB_INT i = 0; i < lengthOf(a->version); i++) {
        const unsigned x = a->bytes[i] ^ b->bytes[i];
        if (x) return bits + __builtin_clz(x) - 24;
        bits += 8;
    }
    return bits;
}

void in___AddressConvertToSockaddrWithScopeId(inAddress *ina, void *dest, PB_INT *length, PB_INT port,
                                              PB_INT scopeId)
{
    PB_ASSERT(ina);
    PB_ASSERT(port >= 0);
    PB_ASSERT(port <= 65535);
    PB_ASSERT(scopeId >= 0);
    PB_ASSERT(scopeId <= PB_INT_FROM( 4294967295 ));
    SockaddrArea area;
    memset(&area, 0, sizeof area);
    PB_INT used;
    if (ina->version == IN_ADDRESS_VERSION_4) {
        area.in.sin_family = AF_INET;
        area.in.sin_port = htons((uint16_t)port);
        memcpy(&area.in.sin_addr, ina->bytes, 4);
        used = sizeof area.in;
    } else {
        area.in6.sin6_family = AF_INET6;
        area.in6.sin6_port = htons((uint16_t)port);
        memcpy(&area.in6.sin6_addr, ina->bytes, 16);
        if (inAddressIsLinkLocalUnicast(ina)) area.in6.sin6_scope_id = (uint32_t)scopeId;
        used = sizeof area.in6;
    }
    if (dest) memcpy(dest, &area, (size_t)used);
    if (length) *length = used;
}

void in___AddressConvertToSockaddr(inAddress *ina, void *dest, PB_INT *length, PB_INT port)
{
    in___AddressConvertToSockaddrWithScopeId(ina, dest, length, port, 0);
}

PB_BOOL in___AddressTryConvertFromSockaddr(inAddress **ina, const void *sa, PB_INT salen, PB_INT *port)
{
    PB_ASSERT(ina);
    PB_ASSERT(sa);
    SockaddrArea area;
    SockaddrArea *lsa = &area;
    PB_ASSERT(salen >= PB_SIZEOF( lsa->sa ));
    memset(&area, 0, sizeof area);
    memcpy(&area, sa, (size_t)(salen < PB_SIZEOF(area) ? salen : PB_SIZEOF(area)));

    PB_INT version;
    const uint8_t *bytes;
    PB_INT readPort;
    if (lsa->sa.sa_family == AF_INET) {
        version = IN_ADDRESS_VERSION_4;
        bytes = (const uint8_t *)&lsa->in.sin_addr;
        readPort = ntohs(lsa->in.sin_port);
    } else if (lsa->sa.sa_family == AF_INET6) {
        PB_ASSERT(salen >= PB_SIZEOF( lsa->in6 ));
        version = IN_ADDRESS_VERSION_6;
        bytes = (const uint8_t *)&lsa->in6.sin6_addr;
        readPort = ntohs(lsa->in6.sin6_port);
    } else {
        pb::replace(ina, nullptr);
        if (port) *port = -1;
        return PB_FALSE;
    }
    inAddress *held = *ina;
    if (!held || held->version != version || memcmp(held->bytes, bytes, (size_t)lengthOf(version)) != 0)
        pb::replace(ina, create(version, bytes));
    if (port) *port = readPort;
    return PB_TRUE;
}

}  // extern "C"

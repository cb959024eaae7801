/* Percent-encoding and decoding of whole strings. */
#include "iri/iri_pct.h"
#include "iri/iri_pct_private.h"

#include "iri/iri_char_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_chars.h"
#include "pb/sys/pb_mem.h"

namespace {

/* The UTF-8 bytes of a string, in a block freed on scope exit. */
class Utf8 {
public:
    explicit Utf8(pbString *pbs) : bytes_(pbStringConvertToUtf8(pbs, PB_FALSE, &length_)) {}
    ~Utf8() { pbMemFree(bytes_); }
    // A copy would free the same block a second time.
    Utf8(const Utf8 &) = delete;
    Utf8 &operator=(const Utf8 &) = delete;
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(bytes_); }
    PB_INT length() const { return length_; }

private:
    // Must stay declared before bytes_: members are initialised in declaration order, so the other
    // way round this zero would overwrite the length the conversion has just stored.
    PB_INT length_ = 0;
    char *bytes_;
};

pbString *encode(pbString *string, iri___PctClassifier keep)
{
    Utf8 bytes(string);
    auto out = pb::adopt(pbStringCreate());
    for (PB_INT i = 0; i < bytes.length(); i++) {
        const unsigned char b = bytes.data()[i];
        // The range test comes first, so keep sees ASCII only and each byte of a multi-byte
        // character is escaped: U+00E9 is C3 A9 in UTF-8 and becomes "%C3%A9".
        if (b < 0x80 && keep(b))
            pbStringAppendChar(out.ptr(), b);
        else
            iri::appendPctByte(out.ptr(), b);
    }
    return out.release();
}

PB_BOOL isUnreserved(PB_CHAR ch) { return iri___CharIsUnreserved(ch); }

}  // namespace

namespace iri {

void appendPctByte(pbString **dest, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // High half first: byte 0x2F gives 2 and 15, so "%2F".
    const PB_CHAR triple[3] = {'%', (PB_CHAR)kDigits[byte >> 4], (PB_CHAR)kDigits[byte & 15]};
    pbStringAppendChars(dest, triple, 3);
}

void appendPctChar(pbString **dest, PB_CHAR ch)
{
    // One code point takes at most four bytes in UTF-8.
    char bytes[4];
    const PB_INT n = pbCharsConvertToUtf8(bytes, sizeof bytes, &ch, 1, PB_FALSE);
    for (PB_INT i = 0; i < n; i++) appendPctByte(dest, (unsigned char)bytes[i]);
}

}  // namespace iri

extern "C" {

// "%" is not a kept byte, so text that is already encoded gets encoded again: "%20" becomes
// "%2520".
pbString *iriPctEncode(pbString *string)
{
    PB_ASSERT(string);
    return encode(string, isUnreserved);
}

pbString *iri___PctEncodeWithClassifier(pbString *string, iri___PctClassifier classifier)
{
    PB_ASSERT(string);
    PB_ASSERT(classifier);
    return encode(string, classifier);
}

pbString *iriPctDecode(pbString *string)
{
    PB_ASSERT(string);
    Utf8 bytes(string);
    const unsigned char *src = bytes.data();
    const PB_INT n = bytes.length();
    // Decoding only shrinks, so the input's size bounds the output.
    char *decoded = (char *)pbMemAlloc(n > 0 ? n : 1);
    PB_INT out = 0;
    for (PB_INT i = 0; i < n;) {
        PB_INT hi = -1;
        PB_INT lo = -1;
        // A "%" without two hexadecimal digits after it, as in "%4" or "%zz", is copied unchanged.
        // Output is not scanned again, so "%2541" gives "%41", not "A".
        if (src[i] == '%' && i + 2 < n && iri___CharIsHexdig(src[i + 1], &hi) && iri___CharIsHexdig(src[i + 2], &lo)) {
            decoded[out++] = (char)(hi * 16 + lo);
            i += 3;
        } else {
            decoded[out++] = (char)src[i++];
        }
    }
    // Converted only once all bytes are collected, because one character may span several triples.
    pbString *result = pbStringCreateFromUtf8(decoded, out);
    pbMemFree(decoded);
    return result;
}

}  // extern "C"

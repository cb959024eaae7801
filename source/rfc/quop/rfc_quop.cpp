/* Quoted-printable coding over byte blocks sized for the longest result. */
#include "rfc/quop/rfc_quop.h"

#include <cstring>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "rfc/rfc_private.h"

namespace {

// Converts bytes to quoted-printable text and back in a single pass over the input. The public
// functions supply default options where the caller gives none, and all of them end in encode or
// decode, which read their settings before the loop starts. Both write into an Output whose
// capacity comes from a worst-case bound, so a change that lets a byte produce more output must
// raise that bound too. The string forms only convert to or from ASCII around the same path.
constexpr uint8_t CR = 0x0D, LF = 0x0A, VT = 0x0B, FF = 0x0C, SP = 0x20, HT = 0x09;
constexpr char HEX[] = "0123456789ABCDEF";

/* Length (0, 1 or 2) of the input newline at position. FF counts only under the VT flag. */
int checkNlf(const uint8_t *bytes, PB_INT position, PB_INT count, PB_INT nlfFlags)
{
    if (position >= count) return 0;
    const uint8_t b = bytes[position];
    // The pair is tested before the single bytes so that CR LF counts as one newline even when the
    // CR and LF flags are set as well. With only those two flags it counts as two.
    if ((nlfFlags & PB_NLF_FLAG_CRLF) && b == CR && position + 1 < count && bytes[position + 1] == LF) return 2;
    if ((nlfFlags & PB_NLF_FLAG_LF) && b == LF) return 1;
    if ((nlfFlags & PB_NLF_FLAG_CR) && b == CR) return 1;
    if ((nlfFlags & PB_NLF_FLAG_VT) && (b == VT || b == FF)) return 1;
    return 0;
}

int hexDigitValue(uint8_t b, bool acceptSmall)
{
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (acceptSmall && b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

/* An output block of fixed capacity, adopted by a buffer at the end. */
class Output {
public:
    explicit Output(PB_INT capacity) : bytes_((char *)pbMemAlloc(capacity > 0 ? capacity : 1)) {}
    ~Output() { pbMemFree(bytes_); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Neither put checks the capacity; the bound given at construction must cover everything
    // written.
    void put(char c) { bytes_[length_++] = c; }
    void put(const char *chars, int count)
    {
        memcpy(bytes_ + length_, chars, (size_t)count);
        length_ += count;
    }
    // Takes back the bytes written last; count must not exceed what has been written.
    void drop(PB_INT count) { length_ -= count; }

    pbBuffer *take()
    {
        char *block = bytes_;
        // Ownership leaves this object here; otherwise the destructor would free a block that the
        // buffer now holds.
        bytes_ = nullptr;
        if (!length_) {
            pbMemFree(block);
            return pbBufferCreate();
        }
        // The block was sized for the worst case, so it is cut down to the bytes in use.
        return pbBufferCreateFromBytesUse(pbMemRealloc(block, length_), length_);
    }

private:
    char *bytes_;
    PB_INT length_ = 0;
};

pbBuffer *encode(const uint8_t *in, PB_INT n, rfcQuopOptions *options)
{
    const rfcQuopFlags flags = rfcQuopOptionsFlags(options);
    const PB_INT inNlf = rfcQuopOptionsEncodeInputNlf(options);
    char nlf[2];
    const int nlfLength = rfc___NlfBytes(rfcQuopOptionsEncodeOutputNlf(options), nlf);
    // Unless there is both a newline to look for and one to write, line ends are data and CR LF
    // comes out as =0D=0A.
    const bool recognise = nlfLength && inNlf;
    // A soft break has to write a newline, so without an output newline there is no line limit
    // either.
    const PB_INT lineLength = nlfLength ? rfcQuopOptionsEncodeOutputLineLength(options) : -1;

    // Each byte takes at most an escape behind a soft break: 3 + 1 + 2.
    PB_ASSERT(n <= (PB_INT_MAX - 8) / 6);
    // The extra 2 bytes hold the newline that may be added after the loop.
    Output out(n * 6 + 2);
    PB_INT cur = 0;
    bool endsWithNewline = false;
    for (PB_INT i = 0; i < n;) {
        if (recognise) {
            const int newline = checkNlf(in, i, n, inNlf);
            if (newline) {
                out.put(nlf, nlfLength);
                cur = 0;
                i += newline;
                endsWithNewline = true;
                continue;
            }
        }
        const uint8_t b = in[i];
        bool literal = (b >= 0x21 && b <= 0x7E && b != '=');
        if (b == SP || b == HT) {
            // White space at the end of the text or of a line would not survive decoding.
            literal = i + 1 < n && !(recognise && checkNlf(in, i + 1, n, inNlf));
        }
        const PB_INT width = literal ? 1 : 3;
        // One column stays free for the = of a soft break. With a length of 76, a literal breaks
        // at column 75 and an escape at column 73, so a line holds at most 75 characters and the
        // =. With a length of 1 every byte gets a break first, but the loop still advances because
        // the byte is written without a second test.
        if (lineLength != -1 && cur >= lineLength - width) {
            out.put('=');
            out.put(nlf, nlfLength);
            cur = 0;
        }
        if (literal) {
            out.put((char)b);
        } else {
            out.put('=');
            out.put(HEX[b >> 4]);
            out.put(HEX[b & 15]);
        }
        cur += width;
        endsWithNewline = false;
        i++;
    }
    // Empty input does not count as ending with a newline, so with this flag it yields one
    // newline.
    if ((flags & RFC_QUOP_FLAG_ENCODE_ENSURE_TRAILING_NLF) && nlfLength && !endsWithNewline) out.put(nlf, nlfLength);
    return out.take();
}

pbBuffer *decode(const uint8_t *in, PB_INT n, rfcQuopOptions *options)
{
    const rfcQuopFlags flags = rfcQuopOptionsFlags(options);
    const PB_INT inNlf = rfcQuopOptionsDecodeInputNlf(options);
    char nlf[2];
    const int nlfLength = rfc___NlfBytes(rfcQuopOptionsDecodeOutputNlf(options), nlf);
    // If only the output newline is missing, soft breaks still work, but a bare CR or LF is then
    // handled as a control character.
    const bool hardBreaks = inNlf && nlfLength;
    const PB_INT max = rfcQuopOptionsDecodeMaxInputLineLength(options);
    const bool acceptSmall = flags & RFC_QUOP_FLAG_DECODE_ACCEPT_SMALL_HEX_DIGITS;

    // A one-byte newline may become two bytes; nothing else grows.
    PB_ASSERT(n <= (PB_INT_MAX - 4) / 2);
    Output out(n * 2 + 2);
    // Counts encoded characters on the current input line, not decoded bytes.
    PB_INT cur = 0;
    // Length of the run of blanks at the end of the output, kept so that it can be taken back at a
    // line end.
    PB_INT ws = 0;
    bool endsWithBreak = false;
    PB_INT i = 0;
    for (;;) {
        // Standing before the end test, this also catches a last line that is too long.
        if (max != -1 && cur > max) return nullptr;
        if (i >= n) break;
        const uint8_t b = in[i];
        if (hardBreaks) {
            const int newline = checkNlf(in, i, n, inNlf);
            if (newline) {
                // Blanks before a hard line end are not data: an "a" with two spaces before the
                // newline decodes to "a" and the newline.
                out.drop(ws);
                out.put(nlf, nlfLength);
                i += newline;
                cur = ws = 0;
                endsWithBreak = true;
                continue;
            }
        }
        endsWithBreak = false;
        if (b >= 0x21 && b <= 0x7E && b != '=') {
            out.put((char)b);
            cur++;
            ws = 0;
            i++;
        } else if (b == SP || b == HT) {
            out.put((char)b);
            cur++;
            ws++;
            i++;
        } else if (b == '=') {
            const int soft = inNlf ? checkNlf(in, i + 1, n, inNlf) : 0;
            if (soft) {
                // The = takes a column as well, so the line is too long once cur + 1 exceeds max.
                if (max != -1 && cur >= max) return nullptr;
                i += 1 + soft;
                // Clearing ws without a drop keeps the blanks in front of a soft break: "a =", a
                // newline and "b" decode to "a b".
                cur = ws = 0;
                endsWithBreak = true;
                continue;
            }
            // Both digits must be present, so =4 at the end of the input is invalid. For =3D the
            // digits are 3 and 13, which give 3 * 16 + 13 = 61, the = itself.
            const int high = i + 2 < n ? hexDigitValue(in[i + 1], acceptSmall) : -1;
            const int low = i + 2 < n ? hexDigitValue(in[i + 2], acceptSmall) : -1;
            if (high >= 0 && low >= 0) {
                out.put((char)(high << 4 | low));
                cur += 3;
                i += 3;
            } else if (flags & RFC_QUOP_FLAG_DECODE_ACCEPT_INVALID_ENCODING) {
                // Only the = is consumed; the characters after it are read again as ordinary
                // input, so =ZZ comes out unchanged.
                out.put('=');
                cur++;
                i++;
            } else {
                return nullptr;
            }
            ws = 0;
        } else if (b >= 0x7F) {
            if (!(flags & (RFC_QUOP_FLAG_DECODE_IGNORE_NON_ASCII | RFC_QUOP_FLAG_DECODE_IGNORE_CONTROL))) return nullptr;
            i++;
        } else {
            if (!(flags & RFC_QUOP_FLAG_DECODE_IGNORE_CONTROL)) return nullptr;
            // A dropped byte adds nothing to cur and leaves ws alone, so blanks on both sides of
            // it still form one run.
            i++;
        }
    }
    // The end of the input is treated like a line end, so trailing blanks go. A final soft break
    // counts as a break and gets no extra newline.
    if (hardBreaks) {
        out.drop(ws);
        if (!endsWithBreak && (flags & RFC_QUOP_FLAG_DECODE_ENSURE_TRAILING_NLF)) out.put(nlf, nlfLength);
    }
    return out.take();
}

pbBuffer *asciiBuffer(pbString *string)
{
    PB_INT length = 0;
    char *bytes = pbStringConvertToAscii(string, PB_FALSE, &length);
    if (!length) {
        pbMemFree(bytes);
        return pbBufferCreate();
    }
    return pbBufferCreateFromBytesUse(bytes, length);
}

}  // namespace

extern "C" {

pbBuffer *rfcQuopEncode(pbBuffer *buffer)
{
    auto options = pb::adopt(rfcQuopOptionsCreate());
    return rfcQuopEncodeWithOptions(buffer, options.get());
}

pbBuffer *rfcQuopEncodeWithOptions(pbBuffer *buffer, rfcQuopOptions *options)
{
    PB_ASSERT(buffer);
    PB_ASSERT(options);
    return encode(pbBufferBacking(buffer), pbBufferLength(buffer), options);
}

pbString *rfcQuopEncodeToString(pbBuffer *buffer)
{
    auto options = pb::adopt(rfcQuopOptionsCreate());
    return rfcQuopEncodeToStringWithOptions(buffer, options.get());
}

pbString *rfcQuopEncodeToStringWithOptions(pbBuffer *buffer, rfcQuopOptions *options)
{
    auto encoded = pb::adopt(rfcQuopEncodeWithOptions(buffer, options));
    return pbStringCreateFromAscii((const char *)pbBufferBacking(encoded.get()), pbBufferLength(encoded.get()));
}

pbBuffer *rfcQuopTryDecode(pbBuffer *buffer)
{
    auto options = pb::adopt(rfcQuopOptionsCreate());
    return rfcQuopTryDecodeWithOptions(buffer, options.get());
}

pbBuffer *rfcQuopTryDecodeWithFlags(pbBuffer *buffer, rfcQuopFlags flags)
{
    auto options = pb::adopt(rfcQuopOptionsCreate());
    // The setter gets the address because it may replace the options object with a private copy.
    rfcQuopOptionsSetFlags(options.ptr(), flags);
    return rfcQuopTryDecodeWithOptions(buffer, options.get());
}

pbBuffer *rfcQuopTryDecodeWithOptions(pbBuffer *buffer, rfcQuopOptions *options)
{
    PB_ASSERT(buffer);
    PB_ASSERT(options);
    return decode(pbBufferBacking(buffer), pbBufferLength(buffer), options);
}

pbBuffer *rfcQuopTryDecodeString(pbString *string)
{
    auto options = pb::adopt(rfcQuopOptionsCreate());
    return rfcQuopTryDecodeStringWithOptions(string, options.get());
}

pbBuffer *rfcQuopTryDecodeStringWithFlags(pbString *string, rfcQuopFlags flags)
{
    auto options = pb::adopt(rfcQuopOptionsCreate());
    rfcQuopOptionsSetFlags(options.ptr(), flags);
    return rfcQuopTryDecodeStringWithOptions(string, options.get());
}

pbBuffer *rfcQuopTryDecodeStringWithOptions(pbString *string, rfcQuopOptions *options)
{
    PB_ASSERT(string);
    PB_ASSERT(options);
    auto bytes = pb::adopt(asciiBuffer(string));
    return rfcQuopTryDecodeWithOptions(bytes.get(), options);
}

}  // extern "C"

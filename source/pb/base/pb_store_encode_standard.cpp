/* The writer of the store's standard text. Lines are built in one reusable code point buffer and
   handed to the output whole; each store's value column is found in one pass over its addresses. */
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value_private.h"

#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_char_sink.h"
#include "pb/io/pb_char_sink_private.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_nlf_line_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

namespace {

using Line = std::vector<PB_CHAR>;

/* Where finished lines go (without their line end). */
struct LineOut {
    // The characters belong to the shared line buffer, which is cleared and refilled for the next
    // line, so a writer must use or copy them before it returns.
    void (*write)(void *context, const PB_CHAR *chs, PB_INT length);
    void *context;
    void operator()(const Line &line) const { write(context, line.data(), (PB_INT)line.size()); }
};

// Decides which cast is valid: a member is treated as a pbStore when this holds and as a
// pb___StoreVal otherwise.
bool isStore(pbObj *member) { return member->sort == pbStoreSort(); }
bool isArray(pbStore *store) { return (pbStoreHints(store) & PB_STORE_HINT_ARRAY) != 0; }

void appendAscii(Line &line, const char *ascii)
{
    while (*ascii) line.push_back((PB_CHAR)(unsigned char)*ascii++);
}

void appendString(Line &line, pbString *pbs)
{
    const PB_CHAR *chs = pbStringBacking(pbs);
    line.insert(line.end(), chs, chs + pbStringLength(pbs));
}

void appendIndent(Line &line, PB_INT level)
{
    // Four blanks for each level, so level 3 starts at column 12. A product that would overflow is
    // held at PB_INT_MAX instead of wrapping to a negative count.
    const PB_INT blanks = PB_INT_MUL_OK( level, 4 ) ? level * 4 : PB_INT_MAX;
    line.insert(line.end(), (size_t)blanks, (PB_CHAR)' ');
}

bool needsEscape(PB_CHAR ch)
{
    return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || (ch >= 0xD800 && ch <= 0xDFFF);
}

/* A plain text in quotes: the quote and the backslash escaped with a backslash, controls and
   surrogates as a backslash and six upper-case hexadecimal digits. */
void appendQuoted(Line &line, pbString *text)
{
    static const char hex[] = "0123456789ABCDEF";
    line.push_back('"');
    const PB_CHAR *chs = pbStringBacking(text);
    const PB_INT length = pbStringLength(text);
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR ch = chs[i];
        if (ch == '"' || ch == '\\') {
            line.push_back('\\');
            line.push_back(ch);
        } else if (needsEscape(ch)) {
            line.push_back('\\');
            // Shifts 20 down to 0 give six digits, enough for every code point up to 10FFFF. A
            // line feed (0x0A) becomes \00000A; the fixed width means a following character such
            // as B cannot be taken for another digit.
            for (int shift = 20; shift >= 0; shift -= 4) line.push_back((PB_CHAR)hex[(ch >> shift) & 15]);
        } else {
            line.push_back(ch);
        }
    }
    line.push_back('"');
}

// The hints are tried in a fixed order: null, boolean, integer, real. Apart from null, a hint
// counts only if the text also reads as that type; otherwise the next one is tried, and the last
// resort is quoted text. A value with the integer hint and the text abc is therefore written as
// "abc" in quotes.
void appendValue(Line &line, pb___StoreVal *value)
{
    const PB_INT hints = pb___StoreValueHints(value);
    pbString *text = value->text;
    if (hints & PB___STORE_VALUE_HINT_NULL) return appendAscii(line, "null");
    PB_BOOL b;
    if ((hints & PB___STORE_VALUE_HINT_BOOL) && pb___StoreTextReadBool(text, &b))
        return appendAscii(line, b ? "true" : "false");
    PB_INT i;
    if ((hints & PB___STORE_VALUE_HINT_INT) && pb___StoreTextReadInt(text, &i)) {
        // The digits come from the parsed number, not from the spelling of the stored text.
        auto digits = pb::adopt(pbFormatEncodeInt(i, 10, 0, 0));
        return appendString(line, digits.get());
    }
    PB_REAL r;
    if ((hints & PB___STORE_VALUE_HINT_REAL) && pb___StoreTextReadReal(text, &r)) {
        // A real whose text is already canonical is copied unchanged; any other spelling is
        // formatted anew from the parsed value.
        if (pb___StoreRealTextCanonical(pbStringBacking(text), pbStringLength(text))) return appendString(line, text);
        auto digits = pb::adopt(pbFormatEncodeReal(r, 10, 0, -1, 0));
        return appendString(line, digits.get());
    }
    // Plain text is quoted even when it looks like something else: the text true without a boolean
    // hint goes out as "true" in quotes, so it does not read back as a boolean.
    appendQuoted(line, text);
}

// Declared ahead because writeSub and the entry writers call each other, one round for each
// nesting level.
void writeEntries(const LineOut &out, Line &line, pbStore *store, PB_INT level);

/* A sub-store after what the line holds: "{}" / "[]" when empty, else the opening bracket, the
   entries at the next level and the closing line. */
void writeSub(const LineOut &out, Line &line, pbStore *sub, PB_INT level)
{
    // The line is not cleared on entry: it already holds the indent and, for a member, the
    // address, and the bracket belongs behind them.
    const bool array = isArray(sub);
    if (pbStoreLength(sub) == 0) {
        appendAscii(line, array ? "[]" : "{}");
        out(line);
        return;
    }
    appendAscii(line, array ? "[" : "{");
    out(line);
    writeEntries(out, line, sub, level + 1);
    // The entries were built in this same buffer, so it holds their last line by now and must be
    // emptied before the closing bracket is indented to the level of the opening line.
    line.clear();
    appendIndent(line, level);
    appendAscii(line, array ? "]" : "}");
    out(line);
}

void writeMembers(const LineOut &out, Line &line, pbStore *store, PB_INT level)
{
    const PB_INT n = pbStoreLength(store);
    PB_INT width = 0;
    // The width is taken over all addresses of this store, including those of sub-stores, but not
    // over the addresses inside them; each nested store gets its own column.
    for (PB_INT i = 0; i < n; i++) width = pbIntMax(width, pbStringLength((pbString *)store->members->items[i].key));
    for (PB_INT i = 0; i < n; i++) {
        auto *address = (pbString *)store->members->items[i].key;
        pbObj *member = store->members->items[i].val;
        line.clear();
        appendIndent(line, level);
        appendString(line, address);
        const bool openSub = isStore(member) && pbStoreLength((pbStore *)member) > 0;
        // Pads to one blank past the longest address. With the addresses a and name the width is
        // 4, so a gets 4 blanks and name gets 1, and both values start 5 characters after the
        // indent. A non-empty sub-store takes a single blank before its bracket, while an empty
        // one is aligned like a value.
        line.insert(line.end(), openSub ? 1 : (size_t)(width - pbStringLength(address) + 1), (PB_CHAR)' ');
        if (isStore(member)) {
            writeSub(out, line, (pbStore *)member, level);
        } else {
            appendValue(line, (pb___StoreVal *)member);
            out(line);
        }
    }
}

void writeItems(const LineOut &out, Line &line, pbStore *store, PB_INT level)
{
    const PB_INT n = pbStoreLength(store);
    for (PB_INT i = 0; i < n; i++) {
        pbObj *member = pb___StoreMemberAt(store, i);
        line.clear();
        appendIndent(line, level);
        if (isStore(member)) {
            writeSub(out, line, (pbStore *)member, level);
        } else {
            appendValue(line, (pb___StoreVal *)member);
            out(line);
        }
    }
}

void writeEntries(const LineOut &out, Line &line, pbStore *store, PB_INT level)
{
    if (isArray(store)) writeItems(out, line, store, level);
    else writeMembers(out, line, store, level);
}

/* The whole text: a top-level store as its bare members (braced, when asked, so that a text cut
   short never reads), an array in brackets. */
bool writeStore(const LineOut &out, pbStore *store, bool braced = false)
{
    PB_ASSERT(store);
    // Tested before the first line goes out, so a store that is too deep leaves the output
    // untouched.
    if (pb___StoreEncodeStandardDepth(store, PB___STORE_DECODE_STANDARD_MAX_LEVELS) >
        PB___STORE_DECODE_STANDARD_MAX_LEVELS)
        return false;
    Line line;
    if (!isArray(store)) {
        // Bare members start at level 0 and an empty store then yields no text at all. Braced, the
        // members move to level 1 and an empty store yields "{}".
        if (braced) writeSub(out, line, store, 0);
        else writeMembers(out, line, store, 0);
        return true;
    }
    // A top-level array is bracketed whatever braced says, with its items at level 1. An empty one
    // takes two lines here, unlike the one-line "[]" of a nested array.
    appendAscii(line, "[");
    out(line);
    writeItems(out, line, store, 1);
    line.clear();
    appendAscii(line, "]");
    out(line);
    return true;
}

/* Lines go to a line sink whole. */
LineOut lineSinkOut(pbLineSink *lineSink)
{
    // The lambda captures nothing, since it has to convert to a plain function pointer; the line
    // sink travels as the context instead and must outlive the returned LineOut.
    return {[](void *context, const PB_CHAR *chs, PB_INT length) {
                pbLineSinkWriteWcstr((pbLineSink *)context, chs, length);
            },
            lineSink};
}

void appendUtf8(std::string &bytes, const PB_CHAR *chs, PB_INT length);

/* UTF-8 over a byte sink (the closure), in chunks of a few kilobytes. */
PB_BOOL utf8Write(pbObj *closure, const PB_CHAR *chars, PB_INT charCount)
{
    std::string bytes;
    PB_BOOL ok = PB_TRUE;
    for (PB_INT done = 0; done < charCount && ok;) {
        // Chunks are cut between code points, so no UTF-8 sequence is split over two writes. At up
        // to 4 bytes each, 4096 characters make at most 16384 bytes. The loop ends at the first
        // failed write, and a count of 0 succeeds without writing.
        const PB_INT chunk = pbIntMin(charCount - done, 4096);
        bytes.clear();
        appendUtf8(bytes, chars + done, chunk);
        ok = pbByteSinkWriteBytes((pbByteSink *)closure, bytes.data(), (PB_INT)bytes.size());
        done += chunk;
    }
    return ok;
}

PB_BOOL utf8Flush(pbObj *closure) { return pbByteSinkFlush((pbByteSink *)closure); }

void appendUtf8(std::string &bytes, const PB_CHAR *chs, PB_INT length)
{
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR cp = chs[i];
        // The branches pick 1 to 4 bytes by the size of the code point, with six payload bits in
        // each byte after the first. For example 0xE9 takes the second branch: 0xC0 | 3 and 0x80 |
        // 0x29 give C3 A9.
        if (cp < 0x80) {
            bytes.push_back((char)cp);
        } else if (cp < 0x800) {
            bytes.push_back((char)(0xC0 | (cp >> 6)));
            bytes.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            bytes.push_back((char)(0xE0 | (cp >> 12)));
            bytes.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            bytes.push_back((char)(0xF0 | (cp >> 18)));
            bytes.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            bytes.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
}

bool encodeToSink(pbStore *store, pbByteSink *sink, bool braced)
{
    PB_ASSERT(store);
    PB_ASSERT(sink);
    // The same test as in writeStore, made here before any sink is created; this is why the result
    // of writeStore can be ignored below.
    if (pb___StoreEncodeStandardDepth(store, PB___STORE_DECODE_STANDARD_MAX_LEVELS) >
        PB___STORE_DECODE_STANDARD_MAX_LEVELS)
        return false;
    // Three layers are stacked on the byte sink: the line sink takes whole lines, the layer under
    // it ends them with LF, and the character sink turns them into UTF-8 through utf8Write, with
    // the byte sink as its closure.
    auto chars = pb::adopt(pb___CharSinkCreate(utf8Write, utf8Flush, (pbObj *)sink));
    auto nlf = pb::adopt(pbNlfLineSinkCreate(chars.get(), PB_NLF_FLAG_LF));
    auto lines = pb::adopt(pbNlfLineSinkLineSink(nlf.get()));
    writeStore(lineSinkOut(lines.get()), store, braced);
    // Flushed while all layers are still alive, so that anything they hold reaches the byte sink
    // before they are released.
    pbLineSinkFlush(lines.get());
    return true;
}

}  // namespace

extern "C" {

PB_INT pb___StoreEncodeStandardDepth(pbStore *store, PB_INT limit)
{
    PB_ASSERT(store);
    // A store met with no levels left counts as 1 without being opened. With a limit of 100, the
    // store at level 101 is reached with limit 0 and returns 1, which adds up to 101 at the top
    // and so exceeds the limit. Depths up to the limit are exact; an empty store has depth 1.
    if (limit <= 0) return 1;
    PB_INT deepest = 0;
    const PB_INT n = pbStoreLength(store);
    // Once deepest equals the limit the result is already limit + 1, so the remaining members
    // cannot change it and are skipped.
    for (PB_INT i = 0; i < n && deepest < limit; i++) {
        pbObj *member = pb___StoreMemberAt(store, i);
        if (isStore(member)) deepest = pbIntMax(deepest, pb___StoreEncodeStandardDepth((pbStore *)member, limit - 1));
    }
    return deepest + 1;
}

PB_BOOL pb___StoreEncodeStandard(pbStore *store, pbByteSink *sink) { return encodeToSink(store, sink, false); }

PB_BOOL pb___StoreEncodeStandardBraced(pbStore *store, pbByteSink *sink) { return encodeToSink(store, sink, true); }

void pb___StoreEncodeStandardStore(pbLineSink *lineSink, pbStore *store, PB_INT level)
{
    PB_ASSERT(lineSink);
    PB_ASSERT(store);
    PB_ASSERT(level >= 0);
    PB_ASSERT(!isArray(store));
    Line line;
    // Writes the members alone, indented to level, with no braces around them, no depth test and
    // no flush; these are left to the caller.
    writeMembers(lineSinkOut(lineSink), line, store, level);
}

void pb___StoreEncodeStandardArray(pbLineSink *lineSink, pbStore *store, PB_INT level)
{
    PB_ASSERT(lineSink);
    PB_ASSERT(store);
    PB_ASSERT(level >= 0);
    PB_ASSERT(isArray(store));
    Line line;
    // As for members, the surrounding brackets are not written, and level is the indent of the
    // items themselves.
    writeItems(lineSinkOut(lineSink), line, store, level);
}

pbBuffer *pb___StoreEncodeStandardToBuffer(pbStore *store)
{
    std::string bytes;
    // Skips the sink layers and collects UTF-8 straight into the string, so this writer must add
    // the line end itself. The string is the context and has to outlive out.
    const LineOut out{[](void *context, const PB_CHAR *chs, PB_INT length) {
                          auto *b = (std::string *)context;
                          appendUtf8(*b, chs, length);
                          b->push_back('\n');
                      },
                      &bytes};
    if (!writeStore(out, store)) return nullptr;
    // The bytes are copied into the buffer, since the local string is gone after the return.
    return pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size());
}

void pb___StoreEncodeStandardValue(pbString **line, pb___StoreVal *value)
{
    PB_ASSERT(line);
    PB_ASSERT(*line);
    PB_ASSERT(value);
    // The value is built in a buffer of its own and appended in one call, behind whatever *line
    // already holds.
    Line chars;
    appendValue(chars, value);
    pbStringAppendChars(line, chars.data(), (PB_INT)chars.size());
}

}  // extern "C"

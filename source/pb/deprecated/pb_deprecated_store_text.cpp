/* The legacy text store form: writing lines, reading them back level by level. */
#include <map>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_deprecated_store_private.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_char_sink.h"
#include "pb/io/pb_char_source.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_line_source.h"
#include "pb/io/pb_nlf_line_sink.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

using Text = std::u32string;

/* ---- Writing. ---- */

/* Controls, and the characters that a reader of store files splits lines at or that UTF-8
   cannot carry (line and paragraph separators, surrogates), are written as "%" and six digits:
   raw, they would end the line early and let a value forge members. */
bool escaped(PB_CHAR c)
{
    // The range from 0x7F to 0x9F takes in the next line character 0x85, and the range below 0x20
    // takes in tab, carriage return and line feed.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF);
}

// Appends the value in the form unescapeValue reads back. A percent sign is doubled, so a value
// that holds the text "%00000a" is not mistaken for an escaped line feed.
void appendValue(Text &line, pbString *value)
{
    static const char digits[] = "0123456789abcdef";
    const PB_CHAR *chs = pbStringBacking(value);
    const PB_INT length = pbStringLength(value);
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR c = chs[i];
        if (c == '%') {
            line += U"%%";
        } else if (escaped(c)) {
            line += U'%';
            // Six hex digits from the highest down, at shifts 20, 16, 12, 8, 4 and 0: 0x2028
            // becomes "%002028". The fixed width lets the reader know where the escape ends
            // without a closing mark.
            for (int shift = 20; shift >= 0; shift -= 4) line += (char32_t)digits[(c >> shift) & 0xF];
        } else {
            line += (char32_t)c;
        }
    }
}

// Puts a backslash before each dot inside an address, since a bare dot separates levels: the
// address "a.b" is written "a\.b".
void appendAddress(Text &line, pbString *address)
{
    const PB_CHAR *chs = pbStringBacking(address);
    const PB_INT length = pbStringLength(address);
    for (PB_INT i = 0; i < length; i++) {
        if (chs[i] == '.') line += U'\\';
        line += (char32_t)chs[i];
    }
}

void appendLine(pbVector **lines, const Text &line)
{
    auto s = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)line.data(), (PB_INT)line.size()));
    pbVectorAppendObj(lines, pbStringObj(s.get()));
}

// Walks the store depth first and carries the path so far in prefix, so each line stands alone
// with its full path. A member b with value 1 inside a sub-store a gives "a.b=1".
void encodeLines(pbStore *store, const Text &prefix, pbVector **lines)
{
    const PB_INT length = pbStoreLength(store);
    for (PB_INT i = 0; i < length; i++) {
        auto address = pb::adopt(pbStoreAddressAt(store, i));
        Text line = prefix;
        appendAddress(line, address.get());
        auto sub = pb::adopt(pbStoreStoreAt(store, i));
        if (sub) {
            line += U'.';
            // An empty sub-store has no members to carry its path, so it gets a line of its own
            // that ends in the dot, such as "a."; without it the sub-store would vanish on
            // reading.
            if (pbStoreLength(sub.get()))
                encodeLines(sub.get(), line, lines);
            else
                appendLine(lines, line);
            continue;
        }
        auto value = pb::adopt(pbStoreValueAt(store, i));
        line += U'=';
        if (value) appendValue(line, value.get());
        appendLine(lines, line);
    }
}

/* ---- Reading. ---- */

/* A line, or the rest of one below a prefix: characters borrowed from the line's string. */
struct Line {
    // Good only while the string it points into is held; decodeVector keeps those strings for the
    // whole decoding.
    const PB_CHAR *chs;
    PB_INT length;
    // Stays the same as prefixes are cut off, so a line used up several levels down still marks
    // its original place.
    size_t index; /* of the whole line, for the strict reading */
};

// Undoes appendValue and never fails: a percent sign that starts no valid escape is kept as it
// stands, and the characters after it are read as ordinary ones, so "5%" and "%zz" come out
// unchanged.
void unescapeValue(const PB_CHAR *chs, PB_INT length, Text &out)
{
    for (PB_INT i = 0; i < length; i++) {
        if (chs[i] != '%') {
            out += (char32_t)chs[i];
            continue;
        }
        if (i + 1 < length && chs[i + 1] == '%') {
            out += U'%';
            i++;
            continue;
        }
        // Counts the characters after the percent sign, so the six digits are never read past the
        // end of the line.
        if (length - i - 1 >= 6) {
            PB_INT value = 0, consumed = 0;
            // All six characters must be digits and the result a code point; "%110000" fails the
            // upper limit and stays literal text.
            if (pbFormatTryDecodeIntChars(chs + i + 1, 6, 16, &value, &consumed) && consumed == 6 && value >= 0 &&
                value <= 0x10FFFF) {
                out += (char32_t)value;
                // Skips the six digits; the loop's own step then passes the percent sign.
                i += 6;
                continue;
            }
        }
        out += U'%';
    }
}

// What the lines of one level say about one key. The flag is apart from the lines because "a."
// asks for a sub-store yet leaves no lines to put in it.
struct Entry {
    pb::Ref<pbString> value;
    bool hasList = false;
    std::vector<Line> lines;
};

// Sorts the lines by their first address part, then calls itself on what is left of the lines
// below each key. Lines keep their input order within a key, and a line that cannot be read is
// passed over without a mark in used.
pbStore *decodeLines(const std::vector<Line> &lines, PB_INT depth, std::vector<char> &used)
{
    // Bounds the recursion that the input's nesting drives. Lines that reach this level are
    // dropped unmarked, so the strict reading refuses them unless they are blank.
    if (depth >= PB___STORE_LEGACY_MAX_LEVELS) return pbStoreCreate();
    std::map<Text, Entry> entries;
    for (const Line &line : lines) {
        const PB_CHAR *chs = line.chs;
        const PB_INT length = line.length;
        PB_INT at = 0;
        bool escapedKey = false, ignored = false;
        // Stops at the first equals sign or unescaped dot, whichever comes first: "a.b=1" is split
        // after a, while "a=b.c" is the value "b.c" of a.
        while (at < length && chs[at] != '=' && chs[at] != '.') {
            if (chs[at] == '\\') {
                if (at + 1 < length && chs[at + 1] == '.') {
                    escapedKey = true;
                    at += 2;
                    continue;
                }
                // A backslash in an address may only stand before a dot; any other use drops the
                // whole line.
                ignored = true;
                break;
            }
            at++;
        }
        // Blank lines end here too, as they hold no separator.
        if (ignored || at == length) continue;
        // White space around the key is trimmed at each level, but never around the value: " a =
        // 1" gives the key "a" and the value " 1".
        PB_INT first = 0, last = at;
        while (first < last && pbUnicodeIsWhiteSpace(chs[first])) first++;
        while (last > first && pbUnicodeIsWhiteSpace(chs[last - 1])) last--;
        Text key;
        for (PB_INT i = first; i < last; i++) {
            // Drops the backslash and lets the next round add the dot, so "a\.b" becomes the key
            // "a.b".
            if (escapedKey && chs[i] == '\\' && i + 1 < last && chs[i + 1] == '.') continue;
            key += (char32_t)chs[i];
        }
        if (!pbStoreAddressOkChars((const PB_CHAR *)key.data(), (PB_INT)key.size())) continue;
        Entry &entry = entries[key];
        const PB_CHAR *rest = chs + at + 1;
        const PB_INT restLength = length - at - 1;
        if (chs[at] == '=') {
            Text value;
            unescapeValue(rest, restLength, value);
            // A later line for the same key replaces the value of an earlier one.
            entry.value = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)value.data(), (PB_INT)value.size()));
            used[line.index] = 1;
        } else {
            entry.hasList = true;
            // With nothing after the dot the line has done its work here; otherwise the level that
            // reads the rest decides whether it is marked.
            if (restLength)
                entry.lines.push_back({rest, restLength, line.index});
            else
                used[line.index] = 1;
        }
    }
    // Keys come out of the map in ascending order, so the dictionary is built without sorting.
    auto keys = pb::adopt(pbVectorCreate()), values = pb::adopt(pbVectorCreate());
    for (auto &[key, entry] : entries) {
        pb::Ref<pbObj> member;
        // A sub-store wins over a value of the same key, whatever the order of the lines: "a=1"
        // and "a.b=2" leave a as a sub-store holding b.
        if (entry.hasList)
            member = pb::adopt(pbStoreObj(decodeLines(entry.lines, depth + 1, used)));
        else if (entry.value)
            member = pb::adopt(pb___StoreValueObj(pb___StoreValueCreate(entry.value.get())));
        else
            continue;
        auto address = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)key.data(), (PB_INT)key.size()));
        // Keys and values are appended in step, as the dictionary pairs them by index.
        pbVectorAppendObj(keys.ptr(), pbStringObj(address.get()));
        pbVectorAppendObj(values.ptr(), member.get());
    }
    pbDict *dict = pbDictCreateWithKeysAndValues(keys.get(), values.get());
    return pb___StoreCreateUse(0, dict, nullptr);
}

/* Decodes the strings of a vector; used (optional) tells which lines found a place. */
pbStore *decodeVector(pbVector *vec, std::vector<char> *usedOut)
{
    const PB_INT count = pbVectorLength(vec);
    // Holds a reference to each string, because the lines below borrow their characters until
    // decodeLines returns.
    std::vector<pb::Ref<pbString>> strings;
    std::vector<Line> lines;
    strings.reserve((size_t)count);
    lines.reserve((size_t)count);
    for (PB_INT i = 0; i < count; i++) {
        auto item = pb::adopt(pbVectorObjAt(vec, i));
        // Items must be strings; other objects are not converted.
        PB_ASSERT(pbObjSort( item.get() ) == pbStringSort());
        strings.push_back(pb::retain(pbStringFrom(item.get())));
        lines.push_back({pbStringBacking(strings.back().get()), pbStringLength(strings.back().get()), (size_t)i});
    }
    std::vector<char> used((size_t)count, 0);
    pbStore *store = decodeLines(lines, 0, used);
    if (usedOut) *usedOut = std::move(used);
    return store;
}

// An empty line counts as blank.
bool blank(pbString *line)
{
    const PB_CHAR *chs = pbStringBacking(line);
    for (PB_INT i = 0; i < pbStringLength(line); i++)
        if (!pbUnicodeIsWhiteSpace(chs[i])) return false;
    return true;
}

}  // namespace

extern "C" {

// The caller owns the vector; an empty store gives an empty one.
pbVector *pbStoreLegacyTextEncodeToStringVector(pbStore *store)
{
    PB_ASSERT(store);
    auto lines = pb::adopt(pbVectorCreate());
    encodeLines(store, Text(), lines.ptr());
    return lines.release();
}

// The lenient reading: lines that make no sense are skipped and not reported.
pbStore *pbStoreLegacyTextDecodeFromStringVector(pbVector *vec)
{
    PB_ASSERT(vec);
    return decodeVector(vec, nullptr);
}

PB_BOOL pbStoreLegacyTextTryEncodeToLineSink(pbStore *store, pbLineSink *lineSink)
{
    PB_ASSERT(store);
    PB_ASSERT(lineSink);
    auto lines = pb::adopt(pbStoreLegacyTextEncodeToStringVector(store));
    pbLineSinkWriteLines(lineSink, lines.get());
    // Flushed before the error is asked for, so that a failure in writing out held-back lines
    // counts as well.
    pbLineSinkFlush(lineSink);
    return !pbLineSinkError(lineSink);
}

pbStore *pbStoreLegacyTextTryDecodeFromLineSource(pbLineSource *lineSource)
{
    PB_ASSERT(lineSource);
    auto lines = pb::adopt(pbLineSourceReadLines(lineSource, -1));
    // Null stands for a failed source only; unreadable lines are skipped as in the vector form.
    if (pbLineSourceError(lineSource)) return nullptr;
    return decodeVector(lines.get(), nullptr);
}

// Lines pass through the newline sink, the character sink and the byte sink into the buffer. Null
// when any error shows at the line sink.
pbBuffer *pbStoreLegacyTextTryEncodeToBuffer(pbStore *store, pbCharset charset, pbCharsetFlags charsetFlags,
                                             pbNlfFlags nlfFlags)
{
    PB_ASSERT(store);
    auto bufferSink = pb::adopt(pbBufferByteSinkCreate());
    auto byteSink = pb::adopt(pbBufferByteSinkByteSink(bufferSink.get()));
    auto charSink = pb::adopt(pbCharsetCreateCharSink(byteSink.get(), charset, charsetFlags));
    auto nlfSink = pb::adopt(pbNlfLineSinkCreate(charSink.get(), nlfFlags));
    auto lineSink = pb::adopt(pbNlfLineSinkLineSink(nlfSink.get()));
    if (!pbStoreLegacyTextTryEncodeToLineSink(store, lineSink.get())) return nullptr;
    // Taken only after the call above has flushed the chain, so the buffer holds the complete
    // text.
    return pbBufferByteSinkBuffer(bufferSink.get());
}

// The same chain in reverse, from bytes to characters to lines, with the result of the line source
// form.
pbStore *pbStoreLegacyTextTryDecodeFromBuffer(pbBuffer *buffer, pbCharset charset, pbCharsetFlags charsetFlags,
                                              pbNlfFlags nlfFlags)
{
    PB_ASSERT(buffer);
    auto bufferSource = pb::adopt(pbBufferByteSourceCreate(buffer));
    auto byteSource = pb::adopt(pbBufferByteSourceByteSource(bufferSource.get()));
    auto charSource = pb::adopt(pbCharsetCreateCharSource(byteSource.get(), charset, charsetFlags));
    auto nlfSource = pb::adopt(pbNlfLineSourceCreate(charSource.get(), nlfFlags));
    auto lineSource = pb::adopt(pbNlfLineSourceLineSource(nlfSource.get()));
    return pbStoreLegacyTextTryDecodeFromLineSource(lineSource.get());
}

pbStore *pb___StoreLegacyTextTryDecodeStrict(pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_UTF_8, buffer,
                                                                      PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER));
    // Bytes that are not valid UTF-8 end the guess here, before any line is looked at.
    if (!text) return nullptr;
    auto nlfSource = pb::adopt(pbNlfLineSourceCreateFromString(text.get(), PB_NLF_FLAGS_ALL));
    auto lineSource = pb::adopt(pbNlfLineSourceLineSource(nlfSource.get()));
    auto lines = pb::adopt(pbLineSourceReadLines(lineSource.get(), -1));
    if (pbLineSourceError(lineSource.get())) return nullptr;
    std::vector<char> used;
    auto store = pb::adopt(decodeVector(lines.get(), &used));
    for (PB_INT i = 0; i < pbVectorLength(lines.get()); i++) {
        // Only lines left unmarked are tested: one of spaces is let through, while "abc", which
        // has no separator, refuses the whole text.
        if (used[(size_t)i]) continue;
        auto line = pb::adopt(pbStringFrom(pbVectorObjAt(lines.get(), i)));
        if (!blank(line.get())) return nullptr;
    }
    // Text with nothing but blank lines gives an empty store, not null.
    return store.release();
}

}  // extern "C"

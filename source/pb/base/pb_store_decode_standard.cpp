/* The reader of the store's standard text. It works on the decoded code points in place, copies
   only words and string contents, and builds each member table whole: the members are collected
   and sorted once, so a text whose members arrive out of order still costs n log n. */
#include "pb/base/pb_store_decode_error_private.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value_private.h"

#include <cmath>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_chars_cs_utf8.h"
#include "pb/sys/pb_chars_cs_utf8_private.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

/* The location of a position, or null without a map. */
pb::Ref<pbLocation> lookup(pbParserLocationMap *map, const PB_CHAR *at)
{
    // Without location support in the build there is no map, and decoding goes on without
    // locations.
    if (!map) return nullptr;
    return pb::adopt(pb___StoreLocationMapLookup(map, at));
}

// CR LF counts as two line ends. That does no harm, because the readers skip line ends one by one
// wherever they allow one.
bool isLineEnd(PB_CHAR ch)
{
    return (ch >= 0x0A && ch <= 0x0D) || ch == 0x85 || ch == 0x2028 || ch == 0x2029;
}

bool isWhiteSpace(PB_CHAR ch)
{
    if (ch < 0x80) return ch == ' ' || (ch >= 0x09 && ch <= 0x0D);
    // The range is tested first, so that values beyond the last code point do not reach the
    // property lookup.
    return ch <= PB_CHAR_MAX && pbUnicodeIsWhiteSpace(ch);
}

// Line ends are kept apart from other white space because they separate the members of a store.
bool isBlank(PB_CHAR ch) { return isWhiteSpace(ch) && !isLineEnd(ch); }

// Used for string contents: a raw tab or line feed is refused there and has to be written as an
// escape.
bool isControl(PB_CHAR ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

/* Records the first error of a decode at a position of the text (null: without location). */
PB_INT fail(pbStoreDecodeError **error, PB_INT code, pbParserLocationMap *map, const PB_CHAR *at)
{
    // An error already recorded is kept, so the innermost and earliest cause survives while the
    // callers unwind. The 0 returned is the readers' sign of failure. Callers that pass no error
    // pointer get just that sign.
    if (error && !*error) *error = pb___StoreDecodeErrorCreateWithLocationMap(code, map, at);
    return 0;
}

/* Gives the member in *slot (held only here) the location of a position. */
void locate(pbObj **slot, pbParserLocationMap *map, const PB_CHAR *at)
{
    auto location = lookup(map, at);
    if (!location) return;
    // A member is either a nested store or a plain value, and each kind has its own setter. Both
    // take the slot's address, so callers hand the pointer on after this call and not before.
    if ((*slot)->sort == pbStoreSort()) pbStoreSetLocation((pbStore **)slot, location.get());
    else pb___StoreValueSetLocation((pb___StoreVal **)slot, location.get());
}

/* References collected one by one and handed to a vector whole: appending to a vector item by
   item reallocates every 32 items, which copies the whole list when other allocations come
   between. */
class Objects {
public:
    // Releases what was not handed over, which covers the early returns after an error.
    ~Objects()
    {
        for (pbObj *obj : objs_) pbObjRelease(obj);
    }
    // Takes over the caller's reference, while retain below adds one and leaves the caller's
    // alone.
    void adopt(pbObj *obj) { objs_.push_back(obj); }
    void retain(pbObj *obj) { objs_.push_back(pbObjRetain(obj)); }
    pbVector *release()
    {
        pbVector *vec = pbVectorCreate();
        // The references move into the vector without being counted again, so the list must be
        // cleared afterwards or the destructor would release them a second time.
        pb___VectorPushNoRetain(&vec, objs_.data(), (PB_INT)objs_.size());
        objs_.clear();
        return vec;
    }

private:
    std::vector<pbObj *> objs_;
};

/* Reads the value token at chs: a word, a string, or a nested list. Returns the characters used
   or 0 after an error; a line end or a closing token yields the error the caller names. */
PB_INT readValue(const PB_CHAR *chs, PB_INT count, PB_INT levelsLeft, pb::Ref<pbObj> *member, PB_INT *kind,
                 pbStoreDecodeError **error, pbParserLocationMap *map)
{
    pb::Ref<pbString> text;
    const PB_INT used = pb___StoreDecodeStandardToken(chs, count, kind, text.ptr(), error, map);
    switch (*kind) {
    case PB___STORE_DECODE_STANDARD_TOKEN_WORD:
        *member = pb::adopt((pbObj *)pb___StoreDecodeStandardParseWord(text.get()));
        return used;
    case PB___STORE_DECODE_STANDARD_TOKEN_STRING:
        *member = pb::adopt((pbObj *)pb___StoreValueCreate(text.get()));
        return used;
    case PB___STORE_DECODE_STANDARD_TOKEN_OPEN_STORE:
    case PB___STORE_DECODE_STANDARD_TOKEN_OPEN_ARRAY: {
        // A nested list starts behind its opening bracket and has one level less to spend. For "[
        // 1 2 ]" the bracket uses 1 character and the items, with the closing bracket, 6, so 7 are
        // reported.
        pb::Ref<pbStore> sub;
        const PB_INT inner =
            *kind == PB___STORE_DECODE_STANDARD_TOKEN_OPEN_STORE
                ? pb___StoreDecodeStandardStoreMembers(chs + used, count - used, PB_FALSE, levelsLeft - 1, sub.ptr(),
                                                       error, map)
                : pb___StoreDecodeStandardArrayItems(chs + used, count - used, levelsLeft - 1, sub.ptr(), error, map);
        // Success uses at least the closing bracket, so 0 can only mean an error, which is already
        // recorded.
        if (!inner) return 0;
        *member = pb::adopt((pbObj *)sub.release());
        return used + inner;
    }
    // Line ends, closing brackets and errors leave the member empty; the caller has to look at the
    // error and the kind before using it.
    default:
        return used;
    }
}

}  // namespace

extern "C" {

PB_INT pb___StoreDecodeStandardSkipWs(const PB_CHAR *chs, PB_INT count)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(chs || !count);
    // Stops at a line end, which the caller must see as a token of its own.
    PB_INT i = 0;
    while (i < count && isBlank(chs[i])) i++;
    return i;
}

// Reads a quoted string from its opening quote and returns the characters used, both quotes
// included: 4 for "ab". Without a text pointer the string is checked in the same way but nothing
// is copied. After an error *text is left as it was.
PB_INT pb___StoreDecodeStandardString(const PB_CHAR *chs, PB_INT count, pbString **text,
                                      pbStoreDecodeError **error, pbParserLocationMap *map)
{
    PB_ASSERT(count > 0 && chs);
    PB_ASSERT(chs[0] == '"');
    std::vector<PB_CHAR> content;
    PB_INT i = 1;
    PB_INT runStart = 1;  // plain characters are copied in runs
    auto flush = [&](PB_INT end) {
        if (text) content.insert(content.end(), chs + runStart, chs + end);
    };
    while (true) {
        // The input ended before the closing quote.
        if (i == count) return fail(error, PB_STORE_DECODE_ERROR_CODE_TOKEN, map, chs + count);
        const PB_CHAR ch = chs[i];
        if (ch == '"') break;
        if (isControl(ch)) return fail(error, PB_STORE_DECODE_ERROR_CODE_TOKEN, map, chs + i);
        if (ch != '\\') {
            i++;
            continue;
        }
        // Copies the plain characters up to the backslash; the escape itself is replaced by what
        // it stands for.
        flush(i);
        if (i + 1 == count) return fail(error, PB_STORE_DECODE_ERROR_CODE_ESCAPE, map, chs + count);
        const PB_CHAR next = chs[i + 1];
        if (next == '"' || next == '\\') {
            if (text) content.push_back(next);
            i += 2;
        } else {
            // Six hexadecimal digits, the first an ASCII 0 or 1; surrogates are accepted.
            if ((next != '0' && next != '1') || count - (i + 1) < 6)
                return fail(error, PB_STORE_DECODE_ERROR_CODE_ESCAPE, map, chs + i + 1);
            // The digits are gathered from the left: \00000A gives 10, a line feed.
            PB_INT value = 0;
            for (PB_INT k = 1; k <= 6; k++) {
                const PB_INT digit = chs[i + k] <= PB_CHAR_MAX ? pbUnicodeHexadecimalDigitValue(chs[i + k]) : -1;
                if (digit < 0) return fail(error, PB_STORE_DECODE_ERROR_CODE_ESCAPE, map, chs + i + 1);
                value = value * 16 + digit;
            }
            // The first digit limits the value to 1FFFFF in hexadecimal, which is still above the
            // last code point, so this test remains necessary.
            if (value > (PB_INT)PB_CHAR_MAX) return fail(error, PB_STORE_DECODE_ERROR_CODE_ESCAPE, map, chs + i + 1);
            if (text) content.push_back((PB_CHAR)value);
            // The backslash and its six digits.
            i += 7;
        }
        // The next run begins behind the escape; otherwise the backslash and its digits would be
        // copied as well.
        runStart = i;
    }
    // Copies the last run, which ends before the closing quote and may be empty.
    flush(i);
    if (text) {
        if (*text) pbStringRelease(*text);
        *text = pbStringCreateFromCharsCopy(content.data(), (PB_INT)content.size());
    }
    return i + 1;
}

// Classifies the token at chs, where the caller has already skipped the blanks, and returns the
// characters it uses. Text is delivered for words and strings; for other kinds *text stays
// untouched. An error token has length 0, so callers test the kind before they move on.
PB_INT pb___StoreDecodeStandardToken(const PB_CHAR *chs, PB_INT count, PB_INT *kind, pbString **text,
                                     pbStoreDecodeError **error, pbParserLocationMap *map)
{
    PB_ASSERT(count > 0 && chs);
    PB_ASSERT(kind);
    const PB_CHAR ch = chs[0];
    if (isLineEnd(ch)) {
        *kind = PB___STORE_DECODE_STANDARD_TOKEN_NLF;
        return 1;
    }
    switch (ch) {
    // A comment runs to the end of its line and takes the line end with it, so the two count as
    // one line end. At the end of the input there is no such character to add. Inside a word, as
    // in a#b, the sign has no special meaning.
    case '#': {
        PB_INT i = 1;
        while (i < count && !isLineEnd(chs[i])) i++;
        *kind = PB___STORE_DECODE_STANDARD_TOKEN_NLF;
        return i < count ? i + 1 : i;
    }
    case '"': {
        // A good string uses at least its two quotes, so 0 is a certain sign of an error.
        const PB_INT used = pb___StoreDecodeStandardString(chs, count, text, error, map);
        *kind = used ? PB___STORE_DECODE_STANDARD_TOKEN_STRING : PB___STORE_DECODE_STANDARD_TOKEN_ERROR;
        return used;
    }
    // Brackets count as tokens where a token begins. Behind a word they need white space first: in
    // "a 1}" the value is the word "1}", and the store is not closed.
    case '{': *kind = PB___STORE_DECODE_STANDARD_TOKEN_OPEN_STORE; return 1;
    case '}': *kind = PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_STORE; return 1;
    case '[': *kind = PB___STORE_DECODE_STANDARD_TOKEN_OPEN_ARRAY; return 1;
    case ']': *kind = PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_ARRAY; return 1;
    default: break;
    }
    // The first character belongs to the word whatever it is, so a word is never empty. Only white
    // space ends it, not quotes, brackets or a number sign.
    PB_INT i = 1;
    while (i < count && !isWhiteSpace(chs[i])) i++;
    *kind = PB___STORE_DECODE_STANDARD_TOKEN_WORD;
    if (text) {
        if (*text) pbStringRelease(*text);
        *text = pbStringCreateFromCharsCopy(chs, i);
    }
    return i;
}

// Gives an unquoted word its type by trying integer, real, true, false and null in turn; whatever
// is left is plain text. Quoted strings do not pass through here, so a quoted "true" remains text.
pb___StoreVal *pb___StoreDecodeStandardParseWord(pbString *word)
{
    PB_ASSERT(word);
    const PB_CHAR *chs = pbStringBacking(word);
    const PB_INT length = pbStringLength(word);
    PB_INT intValue = 0, consumed = 0;
    // The whole word has to be used up: 12 is an integer, while 12ab, of which only a part could
    // be read, is not.
    if (pbFormatTryDecodeIntChars(chs, length, 10, &intValue, &consumed) && consumed == length)
        return pb___StoreValueCreateInt(intValue);
    PB_REAL realValue = 0.0;
    // A number too large for a real stays the word it is: as "INF" it would not read back.
    if (pbFormatTryDecodeRealChars(chs, length, 10, &realValue, &consumed) && consumed == length &&
        std::isfinite(realValue)) {
        // A real already in canonical spelling keeps its text and is marked as a real; other
        // spellings are stored from the parsed number.
        if (pb___StoreRealTextCanonical(chs, length))
            return pb___StoreValueCreateWithHints(word, PB___STORE_VALUE_HINT_REAL);
        return pb___StoreValueCreateReal(realValue);
    }
    if (pbStringEqualsCstr(word, "true", 4)) return pb___StoreValueCreateBool(PB_TRUE);
    if (pbStringEqualsCstr(word, "false", 5)) return pb___StoreValueCreateBool(PB_FALSE);
    if (pbStringEqualsCstr(word, "null", 4)) return pb___StoreValueCreateNull();
    return pb___StoreValueCreate(word);
}

// Reads "address value" members until the closing brace, or to the end of the input at top level,
// and returns the characters used including that brace. *error must be null on entry, since it is
// tested below to notice failures. *store is replaced after the whole list was read, so a failure
// leaves it alone.
PB_INT pb___StoreDecodeStandardStoreMembers(const PB_CHAR *chs, PB_INT count, PB_BOOL topLevel, PB_INT levelsLeft,
                                            pbStore **store, pbStoreDecodeError **error, pbParserLocationMap *map)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(chs || !count);
    PB_ASSERT(store);
    PB_ASSERT(error);
    // The outermost list also takes a level. With 1 left, a list can hold plain values, but a list
    // inside it gets 0 and fails here.
    if (levelsLeft <= 0) return fail(error, PB_STORE_DECODE_ERROR_CODE_DEPTH, map, chs);

    Objects keys, values;
    // The views point into the address strings and own nothing. They stay valid because keys
    // retains each address whose view is kept here.
    std::set<std::u32string_view> seen;
    PB_INT pos = 0;
    const PB_CHAR *end = chs + count;

    // One member per pass: address, value, then what may follow the value.
    while (true) {
        pos += pb___StoreDecodeStandardSkipWs(chs + pos, count - pos);
        if (pos == count) {
            // Only the top level may end with the input; a nested store still lacks its closing
            // brace.
            if (topLevel) break;
            return fail(error, PB_STORE_DECODE_ERROR_CODE_END, map, end);
        }
        const PB_CHAR *at = chs + pos;
        PB_INT kind;
        pb::Ref<pbString> address;
        const PB_INT used = pb___StoreDecodeStandardToken(at, count - pos, &kind, address.ptr(), error, map);
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_ERROR) return 0;
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_NLF) {
            pos += used;
            continue;
        }
        // At top level no brace was opened, so a closing one falls through to the unexpected token
        // error.
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_STORE && !topLevel) {
            pos += used;
            break;
        }
        // Addresses must be bare words; a quoted string or an opening bracket is refused.
        if (kind != PB___STORE_DECODE_STANDARD_TOKEN_WORD)
            return fail(error, PB_STORE_DECODE_ERROR_CODE_UNEXPECTED, map, at);
        if (!pbStoreAddressOk(address.get())) return fail(error, PB_STORE_DECODE_ERROR_CODE_ADDRESS, map, at);
        const std::u32string_view key((const char32_t *)pbStringBacking(address.get()),
                                      (size_t)pbStringLength(address.get()));
        // A second member with the same address is an error located at the repetition, even if the
        // values are equal.
        if (!seen.insert(key).second) return fail(error, PB_STORE_DECODE_ERROR_CODE_DUPLICATE, map, at);
        // Address and value lists are paired by index. The value follows further down, and the
        // paths in between that add no value leave the function.
        keys.retain((pbObj *)address.get());
        pos += used;

        pos += pb___StoreDecodeStandardSkipWs(chs + pos, count - pos);
        if (pos == count) return fail(error, PB_STORE_DECODE_ERROR_CODE_END, map, end);
        const PB_CHAR *valueAt = chs + pos;
        pb::Ref<pbObj> member;
        const PB_INT valueUsed = readValue(valueAt, count - pos, levelsLeft, &member, &kind, error, map);
        // The count does not settle this: the tokens refused below use characters too, and just a
        // recorded error shows that reading failed.
        if (*error) return 0;
        // The value has to stand on the line of its address. A comment counts as a line end, so "a
        // # note" fails as well.
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_NLF)
            return fail(error, PB_STORE_DECODE_ERROR_CODE_NLF, map, valueAt + valueUsed);
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_STORE || kind == PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_ARRAY)
            return fail(error, PB_STORE_DECODE_ERROR_CODE_UNEXPECTED, map, valueAt + valueUsed);
        pbObj *slot = member.release();
        locate(&slot, map, valueAt);
        values.adopt(slot);
        pos += valueUsed;

        pos += pb___StoreDecodeStandardSkipWs(chs + pos, count - pos);
        if (pos == count) {
            if (topLevel) break;
            return fail(error, PB_STORE_DECODE_ERROR_CODE_END, map, end);
        }
        // Behind a value only a line end, a comment, the closing brace or the end may follow, so
        // "a 1 b 2" on one line fails at b. The text is not requested, as just the kind matters.
        const PB_INT afterUsed = pb___StoreDecodeStandardToken(chs + pos, count - pos, &kind, nullptr, error, map);
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_ERROR) return 0;
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_NLF) {
            pos += afterUsed;
            continue;
        }
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_STORE && !topLevel) {
            pos += afterUsed;
            break;
        }
        return fail(error, PB_STORE_DECODE_ERROR_CODE_UNEXPECTED, map, chs + pos);
    }
    // Both lists are handed over in reading order and have equal length here, because the loop
    // ends only between complete members.
    auto keyVector = pb::adopt(keys.release()), valueVector = pb::adopt(values.release());
    pbDict *members = pbDictCreateWithKeysAndValues(keyVector.get(), valueVector.get());
    if (*store) pbStoreRelease(*store);
    *store = pb___StoreCreateUse(0, members, nullptr);
    return pos;
}

// Reads items up to the closing bracket and returns the characters used including it. Unlike store
// members, items need no line ends between them: "1 2 ]" gives two items and a count of 5. Line
// ends and comments are skipped wherever they stand. *error must be null on entry here too.
PB_INT pb___StoreDecodeStandardArrayItems(const PB_CHAR *chs, PB_INT count, PB_INT levelsLeft, pbStore **store,
                                          pbStoreDecodeError **error, pbParserLocationMap *map)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(chs || !count);
    PB_ASSERT(store);
    PB_ASSERT(error);
    if (levelsLeft <= 0) return fail(error, PB_STORE_DECODE_ERROR_CODE_DEPTH, map, chs);

    Objects items;
    PB_INT pos = 0;
    while (true) {
        pos += pb___StoreDecodeStandardSkipWs(chs + pos, count - pos);
        // An array has no top-level form, so the end of the input means that the closing bracket
        // is missing.
        if (pos == count) return fail(error, PB_STORE_DECODE_ERROR_CODE_END, map, chs + count);
        const PB_CHAR *at = chs + pos;
        PB_INT kind;
        pb::Ref<pbObj> member;
        const PB_INT used = readValue(at, count - pos, levelsLeft, &member, &kind, error, map);
        if (*error) return 0;
        // Moves past line ends and the closing bracket as well, so the final position counts them.
        pos += used;
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_NLF) continue;
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_ARRAY) break;
        if (kind == PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_STORE)
            return fail(error, PB_STORE_DECODE_ERROR_CODE_UNEXPECTED, map, at + used);
        pbObj *slot = member.release();
        locate(&slot, map, at);
        items.adopt(slot);
    }
    // The store passed in, if any, gives way only now that the items are complete.
    if (*store) pbStoreRelease(*store);
    *store = pb___StoreCreateUse(PB_STORE_HINT_ARRAY | PB_STORE_HINT_ARRAY_MANAGED, nullptr, items.release());
    return pos;
}

pbStoreDecodeResult *pb___StoreDecodeStandardChars(const PB_CHAR *chs, PB_INT count, pbLocation *base)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(chs || !count);
    // A byte order mark is dropped before the map is made, so positions count from the first real
    // character.
    if (count > 0 && chs[0] == 0xFEFF) chs++, count--;
    auto map = pb::adopt(pb___StoreLocationMapCreate(base, PB_NLF_FLAGS_ALL, chs, count));
    pb::Ref<pbStoreDecodeError> error;

    // Blanks, line ends and comments before the first token.
    PB_INT pos = 0, kind = PB___STORE_DECODE_STANDARD_TOKEN_NLF, used = 0;
    while (true) {
        pos += pb___StoreDecodeStandardSkipWs(chs + pos, count - pos);
        if (pos == count) {
            // A text of nothing but blanks, line ends and comments is valid and gives an empty
            // store without location.
            auto empty = pb::adopt(pbStoreCreate());
            return pbStoreDecodeResultCreateSuccess(empty.get(), nullptr);
        }
        // This looks ahead to learn the form of the text: braced store, array or bare members.
        used = pb___StoreDecodeStandardToken(chs + pos, count - pos, &kind, nullptr, error.ptr(), map.get());
        if (kind != PB___STORE_DECODE_STANDARD_TOKEN_NLF) break;
        pos += used;
    }

    // Kept because pos moves on; the finished store is located at this token.
    const PB_CHAR *first = chs + pos;
    pb::Ref<pbStore> store;
    bool trailer = true;
    switch (kind) {
    case PB___STORE_DECODE_STANDARD_TOKEN_ERROR: break;
    case PB___STORE_DECODE_STANDARD_TOKEN_OPEN_STORE:
        used = pb___StoreDecodeStandardStoreMembers(first + 1, count - pos - 1, PB_FALSE,
                                                    PB___STORE_DECODE_STANDARD_MAX_LEVELS, store.ptr(), error.ptr(),
                                                    map.get());
        // For "{ a 1 }" the members use 6 characters behind the brace, so pos becomes 7, the whole
        // text. After a failure the sum is wrong, but the recorded error keeps it from being used.
        pos += 1 + used;
        break;
    case PB___STORE_DECODE_STANDARD_TOKEN_OPEN_ARRAY:
        used = pb___StoreDecodeStandardArrayItems(first + 1, count - pos - 1, PB___STORE_DECODE_STANDARD_MAX_LEVELS,
                                                  store.ptr(), error.ptr(), map.get());
        pos += 1 + used;
        break;
    case PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_STORE:
    case PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_ARRAY:
        fail(error.ptr(), PB_STORE_DECODE_ERROR_CODE_UNEXPECTED, map.get(), first);
        break;
    // A word begins a store without braces. It is read again as the first address, so the call
    // starts at the token itself and not behind it. A string also arrives here and is refused
    // there as an address.
    default:
        used = pb___StoreDecodeStandardStoreMembers(first, count - pos, PB_TRUE, PB___STORE_DECODE_STANDARD_MAX_LEVELS,
                                                    store.ptr(), error.ptr(), map.get());
        pos += used;
        // A top-level store reads to the end of the input or fails, so nothing can trail it.
        trailer = false;
        break;
    }

    // After a braced store or an array only blanks, line ends and comments may follow.
    while (!error && trailer) {
        pos += pb___StoreDecodeStandardSkipWs(chs + pos, count - pos);
        if (pos == count) break;
        // No error is collected here: a malformed token behind the data is reported as trailing
        // content like any other. The error set below also ends the loop, which matters because a
        // malformed token uses 0 characters.
        used = pb___StoreDecodeStandardToken(chs + pos, count - pos, &kind, nullptr, nullptr, map.get());
        if (kind != PB___STORE_DECODE_STANDARD_TOKEN_NLF)
            fail(error.ptr(), PB_STORE_DECODE_ERROR_CODE_TRAILING, map.get(), chs + pos);
        pos += used;
    }
    if (error) return pbStoreDecodeResultCreateError(error.get());

    // Done while the store is held here alone, before the result takes its reference.
    if (auto location = lookup(map.get(), first)) pbStoreSetLocation(store.ptr(), location.get());
    return pbStoreDecodeResultCreateSuccess(store.get(), nullptr);
}

pbStoreDecodeResult *pb___StoreDecodeStandardBytes(const void *bytes, PB_INT length, pbLocation *base)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(bytes || !length);
    // Strict UTF-8: overlong forms, surrogates, values above U+10FFFF and cut sequences fail the
    // whole text.
    auto chs = std::make_unique_for_overwrite<PB_CHAR[]>((size_t)length);
    // A code point takes at least one byte in UTF-8, so a buffer of length characters is large
    // enough.
    const PB_INT count = pb___CharsDecodeWellFormedUtf8(chs.get(), length, (const uint8_t *)bytes, length);
    // A negative count reports malformed bytes. No characters exist to build a location map from,
    // so the error has no location.
    if (count < 0) {
        auto error = pb::adopt(pbStoreDecodeErrorCreate(PB_STORE_DECODE_ERROR_CODE_CHARSET, nullptr));
        return pbStoreDecodeResultCreateError(error.get());
    }
    // The character buffer is freed on return, which is possible because words and strings were
    // copied out of it.
    return pb___StoreDecodeStandardChars(chs.get(), count, base);
}

pbStoreDecodeResult *pb___StoreDecodeStandard(pbBuffer *buffer, pbLocation *base)
{
    PB_ASSERT(buffer);
    return pb___StoreDecodeStandardBytes(pbBufferBacking(buffer), pbBufferLength(buffer), base);
}

}  // extern "C"

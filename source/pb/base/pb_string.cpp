/* Strings: representation, creation, access, conversion out, insertion, deletion and compare;
   then search, split, trim, case mapping, delimited append, scanning, sanitising and normalising.
   The storage is the inline array while the text and its slack fit into 64 slots, else a heap
   block with a fixed slack at either end; growth adds that slack, never a multiple of the length. */
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/runtime/pb_obj_private.h"

#include "pb/base/pb_format.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/json/pb_json_value_blocks.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_chars.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_db_private.h"
#include "pb/unicode/pb_unicode_madb_private.h"
#include "pb/unicode/pb_unicode_normalizer.h"
#include "pb/unicode/pb_unicode_normalizer_private.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Implements the library's copy-on-write strings of code points. The text lies in chars between
// fspace free slots in front and bspace behind, so the three counts together give the storage
// size. Insertions run through one path: a public function checks its arguments, Gap replaces a
// shared string and opens room, pb___StringMakeRoom chooses between using slack, shifting and
// reallocating, and the caller fills the gap. Deletion turns text into slack and then compacts.
// One shared empty string serves many empty results, so pb___StringStartup must run before strings
// are used.
PB_TYPE_CREATE_DECLARE(pbString, pbString);

namespace {

constexpr PB_INT kInlineSlots = 64;
constexpr PB_INT kSmallLength = 0xFFFF;      // up to this length the slack is small
constexpr PB_INT kSmallExtra = 64;           // front + back slack of a new small block
// 0x20020 is 131104 slots, so a text of 70000 code points laid out anew gets a block of 201104,
// and many small appends then need no new one.
constexpr PB_INT kLargeExtra = 0x20020;      // front + back slack of a new large block
constexpr PB_INT kCompactSmallSlack = 64;    // slack kept by compaction of small texts
// Compaction tolerates more back slack in large texts than a new block has, 262144 slots against
// at most 131104, so a fresh block is not compacted at once.
constexpr PB_INT kCompactLargeBack = 0x40000;

// Null before start-up and after shutdown. While set, this variable holds a reference of its own,
// so a caller's reference makes the string shared and a change goes to a copy.
pbString *emptyString = nullptr;

inline bool isInline(const pbString *s) { return s->chars == s->inlineChars; }
/* Strings made in other memory (pb___StringCreateAt) may have fewer inline slots than 64; a text
   moves back into the array only where it has them all. */
inline bool fullInline(const pbString *s) { return s->obj.size >= (PB_INT)sizeof(pbString); }
inline PB_CHAR *textOf(pbString *s) { return s->chars + s->fspace; }
// Holds for either storage and must stay true after each change, since growth and compaction
// reckon from these three counts.
inline PB_INT slotsOf(const pbString *s) { return s->fspace + s->length + s->bspace; }
using pb::isShared;

// The count test keeps a null pointer with a length of zero away from memcpy. The ranges must not
// overlap; moveChars is for those that may.
inline void copyChars(PB_CHAR *dest, const PB_CHAR *src, PB_INT count)
{
    if (count > 0) __builtin_memcpy(dest, src, (size_t)count * sizeof(PB_CHAR));
}

inline void moveChars(PB_CHAR *dest, const PB_CHAR *src, PB_INT count)
{
    if (count > 0 && dest != src) __builtin_memmove(dest, src, (size_t)count * sizeof(PB_CHAR));
}

inline PB_CHAR *allocChars(PB_INT count) { return (PB_CHAR *)pbMemAllocN(count, sizeof(PB_CHAR)); }

// Inline storage counts as zero extra slots, as it is part of the object.
void reportAllocation(pbString *s)
{
    pb___ObjDbgSetAllocationSizeN(&s->obj, isInline(s) ? 0 : slotsOf(s), sizeof(PB_CHAR));
}

/* A new, empty string on its inline array. The array is not zeroed: only the text's slots are
   ever read, and strings are made often enough for 256 bytes of zeroes each to show. */
pbString *newString()
{
    auto *s = (pbString *)pb___ObjCreate((PB_INT)sizeof(pbString), &pb___sort_PB_STRING);
    s->length = 0;
    s->fspace = 0;
    s->bspace = kInlineSlots;
    s->chars = s->inlineChars;
    return s;
}

inline pbString *retainedEmpty()
{
    if (emptyString) pbObjRetain(&emptyString->obj);
    return emptyString;
}

/* Replaces the caller's string by the shared empty string. */
void setEmpty(pbString **pbs)
{
    pb::replace(pbs, retainedEmpty());
}

/* Lays the text out anew in a block of slots slots from slot PB_STRING_FSPACE, with a gap of count
   slots at atIndex; the old storage is freed. fspace, bspace and length are the caller's. */
void relayout(pbString *s, PB_INT slots, PB_INT atIndex, PB_INT count)
{
    // The old block is freed only after both copies below, because they read from the old text.
    PB_CHAR *block = allocChars(slots);
    const PB_CHAR *text = textOf(s);
    copyChars(block + PB_STRING_FSPACE, text, atIndex);
    // With atIndex at the text's length and count 0, as compaction calls it, this copies nothing
    // and the line above moves the whole text.
    copyChars(block + PB_STRING_FSPACE + atIndex + count, text + atIndex, s->length - atIndex);
    if (!isInline(s)) pbMemFree(s->chars);
    s->chars = block;
}

/* A private copy of the whole text, as every change of a shared string starts. */
void makePrivate(pbString **pbs)
{
    pb::makePrivate(pbs, [](pbString *old) {
        pbString *copy = newString();
        // The copy is laid out anew by pb___StringMakeRoom, so it does not take over the old
        // string's slack.
        copyChars(pb___StringMakeRoom(copy, 0, old->length), textOf(old), old->length);
        return copy;
    });
}

/* Opens a gap of count slots at idx of the caller's string, copy on write: a shared string is
   replaced by a new one laid out for the whole new text. The old string is released only when
   the gap has been filled, so a source inside it stays readable. */
class Gap {
public:
    // idx must lie within the text and count must not be negative; the callers see to both.
    Gap(pbString **dest, PB_INT idx, PB_INT count)
    {
        pbString *s = *dest;
        if (idx == s->length && count <= s->bspace && !isShared(s)) {
            // The common append into back slack, without the general rules.
            at_ = textOf(s) + idx;
            // Both counts change together to keep the slot sum: with length 10 and back slack 54,
            // appending 4 gives length 14 and slack 50.
            s->length += count;
            s->bspace -= count;
            return;
        }
        open(dest, idx, count);
    }
    ~Gap()
    {
        // A temporary Gap ends with its full expression, so a copy made in that same expression
        // can still read from the old string.
        if (old_) pbObjRelease(&old_->obj);
    }
    Gap(const Gap &) = delete;
    Gap &operator=(const Gap &) = delete;

    PB_CHAR *at() const { return at_; }

private:
    // Out of line, the rarer cases do not swell the append path where the constructor is inlined.
    __attribute__((noinline)) void open(pbString **dest, PB_INT idx, PB_INT count)
    {
        pbString *s = *dest;
        if (!isShared(s)) {
            at_ = pb___StringMakeRoom(s, idx, count);
            return;
        }
        // The sum is formed in the argument of the call below, before pb___StringMakeRoom can
        // check it, so it is checked here.
        PB_ASSERT(PB_INT_ADD_OK( s->length, count ));
        pbString *copy = newString();
        // Sized for the whole result at once, the new string takes the old text in two copies
        // without a later shift.
        PB_CHAR *text = pb___StringMakeRoom(copy, 0, s->length + count);
        copyChars(text, textOf(s), idx);
        copyChars(text + idx + count, textOf(s) + idx, s->length - idx);
        at_ = text + idx;
        // The reference that *dest held passes to old_, and *dest takes the new string.
        old_ = s;
        *dest = copy;
    }

    // Points into the storage of the caller's string as it is after opening; the slots of the gap
    // are uninitialised until filled.
    PB_CHAR *at_ = nullptr;
    // Set only when a shared string was replaced; otherwise null, and nothing is released.
    pbString *old_ = nullptr;
};

// Expects valid code points, an index within the text and a length of zero or more, since it tests
// none of these.
void insertCharsChecked(pbString **dest, PB_INT idx, const PB_CHAR *chs, PB_INT chsLength)
{
    if (chsLength == 0) return;
    pbString *s = *dest;
    // Code points taken from the destination's own storage must survive its growth.
    if (!isShared(s) && chs >= s->chars && chs < s->chars + slotsOf(s)) {
        // Growth can free or shift the storage chs points into, so the source is copied out first.
        // A shared destination needs no such copy, because Gap keeps the old string alive until
        // the code points are taken.
        PB_CHAR *copy = (PB_CHAR *)pbMemDupN(chs, chsLength, sizeof(PB_CHAR));
        copyChars(Gap(dest, idx, chsLength).at(), copy, chsLength);
        pbMemFree(copy);
        return;
    }
    copyChars(Gap(dest, idx, chsLength).at(), chs, chsLength);
}

/* src[offset .. offset + count - 1] at idx; src may be the destination itself. */
void insertRange(pbString **dest, PB_INT idx, pbString *src, PB_INT offset, PB_INT count)
{
    if (count == 0) return;
    // Inserting a string into itself works on a copy: the own reference makes it shared.
    pb::Ref<pbString> self = src == *dest ? pb::retain(src) : pb::Ref<pbString>();
    // With the extra reference Gap builds a new string and leaves src as it was, so inserting "ab"
    // into itself at 1 gives "aabb".
    copyChars(Gap(dest, idx, count).at(), textOf(src) + offset, count);
}

/* Creation from outside text: convert into the inline array, and only when the text is longer
   convert again into a block of exactly the counted size plus slack. */
template <class Convert>
pbString *createConverted(Convert convert)
{
    pbString *pbs = newString();
    // convert must return the full count even when the text does not fit: 100 code points give 100
    // here, and the second pass writes them all.
    PB_INT length = convert(pbs->inlineChars, kInlineSlots);
    if (length <= kInlineSlots) {
        pbs->length = length;
        pbs->bspace = kInlineSlots - length;
        return pbs;
    }
    // The string still counts as empty, so this takes a fresh block and sets the length; what the
    // first pass wrote inline is dropped.
    PB_CHAR *room = pb___StringMakeRoom(pbs, 0, length);
    length = convert(room, pbs->length);
    PB_ASSERT(length == pbs->length);
    return pbs;
}

/* Creation of a new object holding head and tail pieces of src. */
pbString *createFromPieces(pbString *src, PB_INT headOffset, PB_INT headCount, PB_INT tailOffset,
                           PB_INT tailCount)
{
    // Gives a new object even for no code points, not the shared empty string.
    pbString *pbs = newString();
    // The sum cannot overflow, as the callers pass pieces of one text.
    PB_CHAR *text = pb___StringMakeRoom(pbs, 0, headCount + tailCount);
    copyChars(text, textOf(src) + headOffset, headCount);
    copyChars(text + headCount, textOf(src) + tailOffset, tailCount);
    return pbs;
}

// Code points are compared as bytes, which is enough for equality though not for order.
bool equalChars(const PB_CHAR *a, const PB_CHAR *b, PB_INT count)
{
    return count == 0 || __builtin_memcmp(a, b, (size_t)count * sizeof(PB_CHAR)) == 0;
}

/* Compares a string with decoded text without allocating an object for short texts. */
template <class Convert>
PB_BOOL equalsConverted(pbString *pbs, Convert convert)
{
    PB_INT count = convert(nullptr, 0);
    if (count != pbs->length) return PB_FALSE;
    PB_CHAR local[256];
    // Up to 256 code points fit the stack buffer; more use a heap block, which is freed before
    // returning.
    PB_CHAR *buffer = count <= 256 ? local : allocChars(count);
    convert(buffer, count);
    PB_BOOL result = equalChars(buffer, textOf(pbs), count) ? PB_TRUE : PB_FALSE;
    if (buffer != local) pbMemFree(buffer);
    return result;
}

/* Conversion out: count, allocate exactly, convert. */
template <class Unit, class Convert>
Unit *convertOut(PB_INT *length, Convert convert)
{
    PB_INT size = convert(nullptr, 0);
    // An empty result is null with length 0, so no block is allocated and the caller has nothing
    // to free.
    if (size == 0) {
        if (length) *length = 0;
        return nullptr;
    }
    // The block passes to the caller, who releases it with pbMemFree.
    Unit *block = (Unit *)pbMemAllocN(size, sizeof(Unit));
    convert(block, size);
    if (length) *length = size;
    return block;
}

}  // namespace

namespace {

/* A string that a JSON decoding made in its blocks of memory goes back to them. */
void stringDealloc(pbObj *obj)
{
    // The object's size field carries the tag, so block memory and ordinary allocations are told
    // apart without a further field.
    if (pb::json::ValueBlocks::isTagged(obj->size)) pb::json::ValueBlocks::giveTagged(obj, obj->size);
    else pbMemFree(obj);
}

}  // namespace

// The free function gives up a separate text block, and stringDealloc the object's own memory; the
// inline array goes with the latter.
PB_TYPE_DEFINE(pb, PB_STRING, pbString, pbString, pb___StringFreeFunc, pb___StringCompareFunc,
               pb___StringToStringFunc, .dealloc = stringDealloc);

extern "C" {

void pb___StringFreeFunc(pbObj *obj)
{
    pbString *pbs = pbStringFrom(obj);
    PB_ASSERT(pbs);
    if (!isInline(pbs)) pbMemFree(pbs->chars);
}

PB_INT pb___StringCompareFunc(pbObj *objA, pbObj *objB)
{
    pbString *a = pbStringFrom(objA);
    pbString *b = pbStringFrom(objB);
    PB_ASSERT(a);
    PB_ASSERT(b);
    const PB_CHAR *x = textOf(a), *y = textOf(b);
    PB_INT n = a->length < b->length ? a->length : b->length;
    // Equal blocks are passed over eight code points at a time; memcmp's byte order does not
    // give the code-point order, so the first differing block is scanned one by one.
    PB_INT i = 0;
    while (i + 8 <= n && __builtin_memcmp(x + i, y + i, 8 * sizeof(PB_CHAR)) == 0) i += 8;
    for (; i < n; i++)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    // The shorter text equals the start of the longer one at this point, so it sorts first: "ab"
    // comes before "abc".
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

pbString *pb___StringToStringFunc(pbObj *obj)
{
    pbString *pbs = pbStringFrom(obj);
    PB_ASSERT(pbs);
    // A string is its own text, so only a reference is added; a later change by either holder then
    // goes to a copy.
    return pbStringRetain(pbs);
}

void pb___StringStartup(void) { emptyString = newString(); }

void pb___StringShutdown(void)
{
    pb::replace(&emptyString, nullptr);
}

/* ---- storage ---------------------------------------------------------------------------- */

PB_CHAR *pb___StringMakeRoom(pbString *pbs, PB_INT atIndex, PB_INT count)
{
    // The string is changed in place, so the caller must be its only holder. The returned slots
    // are uninitialised. The choices run from cheap to dear: take slack on the near side, shift
    // the text inside its storage, then get a larger block.
    PB_ASSERT(pbs);
    PB_ASSERT(atIndex >= 0 && atIndex <= pbs->length);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( pbs->length, count ));
    if (count == 0) return textOf(pbs) + atIndex;

    const PB_INT length = pbs->length;
    const PB_INT newLength = length + count;
    // The slack depends on the new length: 65535 code points still get 64 slots, 65536 get 131104.
    const PB_INT extra = newLength <= kSmallLength ? kSmallExtra : kLargeExtra;
    const PB_INT newBack = extra - PB_STRING_FSPACE;
    const PB_INT fspace = pbs->fspace;
    const PB_INT bspace = pbs->bspace;

    // Index 0 is tested first, so an insertion into an empty string is handled as a prepend.
    if (atIndex == 0) {
        if (count <= fspace) {
            // Front slack is enough: the text stays where it is and its start moves back by count.
            pbs->fspace = fspace - count;
        } else if (fspace + bspace >= count) {
            // With a text in slots 0 to 9 and back slack 54, prepending 5 moves it to slot 5 and
            // leaves front slack 0 and back slack 49.
            moveChars(pbs->chars + count, pbs->chars + fspace, length);
            pbs->fspace = 0;
            pbs->bspace = fspace + bspace - count;
        } else {
            PB_ASSERT(PB_INT_ADD_OK( newLength, extra ));
            relayout(pbs, newLength + extra, 0, count);
            pbs->fspace = PB_STRING_FSPACE;
            pbs->bspace = newBack;
            // The growth branches set the length themselves and return, so the common lines at the
            // end do not add to it again.
            pbs->length = newLength;
            reportAllocation(pbs);
            return textOf(pbs);
        }
    } else if (atIndex == length) {
        if (count <= bspace) {
            pbs->bspace = bspace - count;
        } else if (isInline(pbs) && fspace + bspace >= count) {
            // With front slack 20, length 10 and back slack 34, appending 40 moves the text to
            // slot 0 and leaves 14 slots behind the gap.
            moveChars(pbs->chars, pbs->chars + fspace, length);
            pbs->fspace = 0;
            pbs->bspace = fspace + bspace - count;
        } else {
            // A heap block is never shifted to make room at the end: it grows in place.
            PB_ASSERT(PB_INT_ADD_OK( newLength, newBack ));
            PB_ASSERT(PB_INT_ADD_OK( fspace, newLength + newBack ));
            // The front slack is kept as it is, so the text keeps its slot and reallocation alone
            // can extend the block.
            const PB_INT slots = fspace + newLength + newBack;
            if (isInline(pbs)) {
                PB_CHAR *block = allocChars(slots);
                // Inline storage cannot be reallocated, so the text is copied to the same slot of
                // a new block; the slots before it hold nothing to keep.
                copyChars(block + fspace, pbs->chars + fspace, length);
                pbs->chars = block;
            } else {
                pbs->chars = (PB_CHAR *)pbMemReallocN(pbs->chars, slots, sizeof(PB_CHAR));
            }
            pbs->bspace = newBack;
            pbs->length = newLength;
            reportAllocation(pbs);
            return textOf(pbs) + atIndex;
        }
    } else {
        PB_CHAR *text = textOf(pbs);
        if (count <= bspace) {
            moveChars(text + atIndex + count, text + atIndex, length - atIndex);
            pbs->bspace = bspace - count;
        } else if (fspace + bspace >= count) {
            // count exceeds the back slack, so newFront is below fspace: the head moves left and
            // the tail right, and neither overwrites the other. With front 20, back 10 and length
            // 34, inserting 15 at 4 gives front 15; the head goes to slot 15 and the tail to slot
            // 34, ending at 64.
            const PB_INT newFront = fspace + bspace - count;
            moveChars(pbs->chars + newFront, text, atIndex);
            moveChars(pbs->chars + newFront + atIndex + count, text + atIndex, length - atIndex);
            pbs->fspace = newFront;
            pbs->bspace = 0;
        } else {
            PB_ASSERT(PB_INT_ADD_OK( newLength, extra ));
            relayout(pbs, newLength + extra, atIndex, count);
            pbs->fspace = PB_STRING_FSPACE;
            pbs->bspace = newBack;
            pbs->length = newLength;
            reportAllocation(pbs);
            return textOf(pbs) + atIndex;
        }
    }
    // Reached by the branches that worked within the present storage; textOf then uses their new
    // fspace.
    pbs->length = newLength;
    return textOf(pbs) + atIndex;
}

// Builds a string in memory the caller provides, with possibly fewer than 64 inline slots.
// stringDealloc later gives that memory back to the JSON blocks if the size is tagged and to
// pbMemFree if not, so it must come from the matching one.
pbString *pb___StringCreateAt(void *memory, PB_INT size, PB_INT slots, const PB_CHAR *chs, PB_INT length)
{
    PB_ASSERT(length >= 0 && length <= slots);
    PB_ASSERT(size >= (PB_INT)offsetof(pbString, inlineChars) + slots * (PB_INT)sizeof(PB_CHAR));
    auto *s = (pbString *)pb___ObjCreateAt(memory, size, &pb___sort_PB_STRING);
    s->length = length;
    s->fspace = 0;
    s->bspace = slots - length;
    s->chars = s->inlineChars;
    copyChars(s->chars, chs, length);
    return s;
}

// Shrinks storage only when the slack has passed a limit, so that repeated small deletions do not
// each copy the text. The string must not be shared, as it changes in place.
void pb___StringCompact(pbString *pbs)
{
    PB_ASSERT(pbs);
    const PB_INT length = pbs->length;
    if (length > kSmallLength) {
        // A large text on a heap block is laid out again once its front slack exceeds 64 slots or
        // its back slack 262144.
        if ((pbs->fspace <= kCompactSmallSlack && pbs->bspace <= kCompactLargeBack) || isInline(pbs)) return;
        PB_ASSERT(PB_INT_ADD_OK( length, kLargeExtra ));
        relayout(pbs, length + kLargeExtra, length, 0);
        pbs->fspace = PB_STRING_FSPACE;
        pbs->bspace = kLargeExtra - PB_STRING_FSPACE;
    } else {
        if (pbs->fspace <= kCompactSmallSlack && pbs->bspace <= kCompactSmallSlack) return;
        // An inline text has no block to give back, whatever its slack.
        if (isInline(pbs)) {
            return;
        } else if (length == 0 && fullInline(pbs)) {
            pbMemFree(pbs->chars);
            pbs->chars = pbs->inlineChars;
            pbs->fspace = 0;
            pbs->bspace = kInlineSlots;
        } else if (length <= kInlineSlots && fullInline(pbs)) {
            // The text lies in the block, so it is copied into the object before the block is
            // freed.
            copyChars(pbs->inlineChars, textOf(pbs), length);
            pbMemFree(pbs->chars);
            pbs->chars = pbs->inlineChars;
            pbs->fspace = 0;
            pbs->bspace = kInlineSlots - length;
        } else {
            // Reached by texts over 64 code points, or shorter ones in an object without all 64
            // inline slots.
            relayout(pbs, length + kSmallExtra, length, 0);
            pbs->fspace = PB_STRING_FSPACE;
            pbs->bspace = kSmallExtra - PB_STRING_FSPACE;
        }
    }
    reportAllocation(pbs);
}

/* ---- creation --------------------------------------------------------------------------- */

pbString *pbStringCreate(void) { return retainedEmpty(); }

pbString *pbStringCreateFromAscii(const char *ascii, PB_INT asciiLength)
{
    return createConverted(
        [&](PB_CHAR *dest, PB_INT destLength) { return pbCharsConvertFromAscii(dest, destLength, ascii, asciiLength); });
}

pbString *pbStringCreateFromCstr(const char *cstr, PB_INT cstrLength)
{
    // A negative length stands for a terminated string, measured here so that the test below sees
    // the real byte count.
    if (cstr && cstrLength < 0) cstrLength = (PB_INT)__builtin_strlen(cstr);
    if (cstrLength > kInlineSlots) {
        // Never more code points than bytes: decode once into a block of that size and trim it to
        // the layout that counting first would have given.
        PB_ASSERT(PB_INT_ADD_OK( cstrLength, kSmallExtra ));
        const PB_INT blockLength = cstrLength + kSmallExtra;
        PB_CHAR *block = allocChars(blockLength);
        // 100 ASCII bytes fill a block of 164 slots that is kept as it is. 100 bytes holding 50
        // code points go to the inline array instead, with 14 slots left, and the block is freed.
        const PB_INT length = pbCharsConvertFromUtf8(block + PB_STRING_FSPACE, cstrLength, cstr, cstrLength);
        pbString *pbs = newString();
        if (length <= kInlineSlots) {
            copyChars(pbs->inlineChars, block + PB_STRING_FSPACE, length);
            pbMemFree(block);
            pbs->length = length;
            pbs->bspace = kInlineSlots - length;
            return pbs;
        }
        // Above 65535 code points the large slack applies, so the reallocation below may extend
        // the block as well as cut it.
        const PB_INT extra = length <= kSmallLength ? kSmallExtra : kLargeExtra;
        PB_ASSERT(PB_INT_ADD_OK( length, extra ));
        // A byte per code point, as ASCII text has, leaves a small block as it should be.
        pbs->chars =
            length + extra == blockLength ? block : (PB_CHAR *)pbMemReallocN(block, length + extra, sizeof(PB_CHAR));
        pbs->fspace = PB_STRING_FSPACE;
        pbs->length = length;
        pbs->bspace = extra - PB_STRING_FSPACE;
        reportAllocation(pbs);
        return pbs;
    }
    // Up to 64 bytes give no more than 64 code points, so the first pass of createConverted is
    // enough.
    return createConverted(
        [&](PB_CHAR *dest, PB_INT destLength) { return pbCharsConvertFromUtf8(dest, destLength, cstr, cstrLength); });
}

pbString *pbStringCreateFromUtf8(const char *utf8, PB_INT utf8Length)
{
    return pbStringCreateFromCstr(utf8, utf8Length);
}

pbString *pbStringCreateFromWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    return createConverted(
        [&](PB_CHAR *dest, PB_INT destLength) { return pbCharsConvertFromWcstr(dest, destLength, wcstr, wcstrLength); });
}

pbString *pbStringCreateFromCharsCopy(const PB_CHAR *chs, PB_INT chsLength)
{
    PB_ASSERT(chsLength >= 0);
    PB_ASSERT(pbCharsAllOk( chs, chsLength ));
    if (chsLength == 0) return retainedEmpty();
    return createConverted([&](PB_CHAR *dest, PB_INT destLength) {
        // Copies nothing when the text does not fit but still returns the count; createConverted
        // then calls again with enough room.
        if (chsLength <= destLength) copyChars(dest, chs, chsLength);
        return chsLength;
    });
}

// The same as pbStringCreateFromCharsCopy without the check of the code points, so the caller must
// pass valid ones.
pbString *pb___StringCreateFromValidChars(const PB_CHAR *chs, PB_INT length)
{
    PB_ASSERT(length >= 0);
    if (length == 0) return retainedEmpty();
    return createConverted([&](PB_CHAR *dest, PB_INT destLength) {
        if (length <= destLength) copyChars(dest, chs, length);
        return length;
    });
}

pbString *pb___StringCreateFromLatin1(const uint8_t *bytes, PB_INT length)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(length == 0 || bytes);
    if (length == 0) return retainedEmpty();
    // A long text gets an inline array of its own length: the block ends with it. Sizes stay
    // multiples of 16, as the JSON decoder's blocks tag theirs in the low bits.
    constexpr PB_INT kHead = (PB_INT)offsetof(pbString, inlineChars);
    // Leaves room for the head and for rounding up by 15, so the size computed below cannot
    // overflow.
    PB_ASSERT(length <= (PB_INT_MAX - kHead - 15) / (PB_INT)sizeof(PB_CHAR));
    // Short texts still get 64 slots; 100 bytes give an array of at least 100, and slots gained by
    // rounding become back slack.
    const PB_INT wanted = kHead + (length > kInlineSlots ? length : kInlineSlots) * (PB_INT)sizeof(PB_CHAR);
    const PB_INT size = (wanted + 15) & ~(PB_INT)15;
    const PB_INT slots = (size - kHead) / (PB_INT)sizeof(PB_CHAR);
    // The object is not of newString's fixed size, so it is made in memory allocated here with its
    // true size recorded.
    auto *s = (pbString *)pb___ObjCreateAt(pbMemAlloc(size), size, &pb___sort_PB_STRING);
    s->length = length;
    s->fspace = 0;
    s->bspace = slots - length;
    s->chars = s->inlineChars;
    PB_INT i = 0;
#if defined(__SSE2__)
    // Sixteen at a time: a line of output is widened at the speed it is copied.
    static_assert(sizeof(PB_CHAR) == 4);
    // Interleaving with zero bytes widens the 8-bit units to 16 bits, and a second time to 32.
    // That already gives the code points, since Latin-1 bytes equal the first 256 of them.
    const __m128i zero = _mm_setzero_si128();
    for (PB_CHAR *to = s->chars; i + 16 <= length; i += 16, to += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(bytes + i));
        const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
        _mm_storeu_si128((__m128i *)to, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128((__m128i *)(to + 4), _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128((__m128i *)(to + 8), _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128((__m128i *)(to + 12), _mm_unpackhi_epi16(high, zero));
    }
#endif
    // Takes the last bytes, at most 15, after the vector loop, or the whole text where SSE2 is
    // missing.
    for (; i < length; i++) s->chars[i] = bytes[i];
    return s;
}

void pb___StringSetValidChars(pbString *pbs, const PB_CHAR *chs, PB_INT length)
{
    // Reuses the present storage by declaring the old text gone first. The string must have one
    // holder and must not be the shared empty string, because it changes in place.
    PB_ASSERT(pbs && !isShared(pbs) && pbs != emptyString);
    PB_ASSERT(length >= 0);
    // Counted before the fields are reset, as the sum of the three is the storage size.
    const PB_INT slots = slotsOf(pbs);
    pbs->fspace = 0;
    pbs->length = 0;
    pbs->bspace = slots;
    if (length > slots) {
        // The length is 0 by now, so the growth copies none of the old text.
        copyChars(pb___StringMakeRoom(pbs, 0, length), chs, length);
        return;
    }
    copyChars(pbs->chars, chs, length);
    pbs->length = length;
    pbs->bspace = slots - length;
}

// Takes over the caller's block as storage without a copy. The block is later freed with pbMemFree
// or resized with pbMemReallocN, so it must come from the same allocator.
pbString *pbStringCreateFromCharsUse(PB_CHAR *chs, PB_INT chsLength)
{
    PB_ASSERT(chsLength >= 0);
    PB_ASSERT(pbCharsAllOk( chs, chsLength ));
    if (chsLength == 0) return retainedEmpty();
    pbString *pbs = newString();
    pbs->chars = chs;
    pbs->length = chsLength;
    // Only chsLength slots are known to exist, so no slack is claimed and the first insertion
    // needs a larger block.
    pbs->bspace = 0;
    reportAllocation(pbs);
    return pbs;
}

// Makes a separate object with its own storage, where pbStringRetain would only add a reference.
pbString *pbStringCreateFrom(pbString *src)
{
    PB_ASSERT(src);
    return createFromPieces(src, 0, src->length, 0, 0);
}

pbString *pbStringCreateFromInner(pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    // Checked before the sum is used in the next test, where an overflowed sum would mean nothing.
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= src->length);
    return createFromPieces(src, offset, count, 0, 0);
}

pbString *pbStringCreateFromLeading(pbString *src, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count <= src->length);
    return createFromPieces(src, 0, count, 0, 0);
}

pbString *pbStringCreateFromTrailing(pbString *src, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count <= src->length);
    return createFromPieces(src, src->length - count, count, 0, 0);
}

pbString *pbStringCreateFromOuter(pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= src->length);
    // Keeps what lies outside the range: "abcdef" with offset 2 and count 2 gives "abef".
    return createFromPieces(src, 0, offset, offset + count, src->length - offset - count);
}

/* ---- access ----------------------------------------------------------------------------- */

PB_INT pbStringLength(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbs->length;
}

// The pointer leads into the string's storage and holds only until the string is next changed or
// released; no terminator is added after the text.
const PB_CHAR *pbStringBacking(pbString *pbs)
{
    PB_ASSERT(pbs);
    return textOf(pbs);
}

PB_CHAR *pbStringMutableBacking(pbString **pbs)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    // A shared string is copied first, so writes through the pointer reach this holder alone. The
    // length stays fixed, and the caller must write valid code points.
    makePrivate(pbs);
    return textOf(*pbs);
}

PB_CHAR pbStringCharAt(pbString *pbs, PB_INT idx)
{
    PB_ASSERT(pbs);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < pbs->length);
    return textOf(pbs)[idx];
}

void pbStringSetCharAt(pbString **pbs, PB_INT idx, PB_CHAR ch)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    PB_ASSERT(idx >= -1);
    PB_ASSERT(idx <= (*pbs)->length);
    PB_ASSERT(PB_CHAR_OK( ch ));
    // -1 puts the character in front and the length puts it behind; an index between them replaces
    // one code point.
    if (idx == -1) {
        Gap(pbs, 0, 1).at()[0] = ch;
    } else if (idx == (*pbs)->length) {
        Gap(pbs, idx, 1).at()[0] = ch;
    } else if (textOf(*pbs)[idx] != ch) {
        // Done only when the code point differs, so writing the same one does not copy a shared
        // string.
        makePrivate(pbs);
        textOf(*pbs)[idx] = ch;
    }
}

void pbStringClear(pbString **pbs)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    setEmpty(pbs);
}

/* ---- conversion out ----------------------------------------------------------------------- */

char *pbStringConvertToAscii(pbString *pbs, PB_BOOL addNul, PB_INT *length)
{
    PB_ASSERT(pbs);
    return convertOut<char>(length, [&](char *dest, PB_INT destLength) {
        return pbCharsConvertToAscii(dest, destLength, textOf(pbs), pbs->length, addNul);
    });
}

char *pbStringConvertToCstr(pbString *pbs, PB_BOOL addNul, PB_INT *length)
{
    PB_ASSERT(pbs);
    return convertOut<char>(length, [&](char *dest, PB_INT destLength) {
        return pbCharsConvertToUtf8(dest, destLength, textOf(pbs), pbs->length, addNul);
    });
}

char *pbStringConvertToUtf8(pbString *pbs, PB_BOOL addNul, PB_INT *length)
{
    return pbStringConvertToCstr(pbs, addNul, length);
}

PB_CHAR *pbStringConvertToWcstr(pbString *pbs, PB_BOOL addNul, PB_INT *length)
{
    PB_ASSERT(pbs);
    return convertOut<PB_CHAR>(length, [&](PB_CHAR *dest, PB_INT destLength) {
        return pbCharsConvertToWcstr(dest, destLength, textOf(pbs), pbs->length, addNul);
    });
}

/* ---- insertion ---------------------------------------------------------------------------- */

void pbStringInsertInner(pbString **dest, PB_INT idx, pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*dest)->length);
    PB_ASSERT(src);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= src->length);
    insertRange(dest, idx, src, offset, count);
}

void pbStringInsert(pbString **dest, PB_INT idx, pbString *src)
{
    PB_ASSERT(src);
    pbStringInsertInner(dest, idx, src, 0, src->length);
}

void pbStringInsertLeading(pbString **dest, PB_INT idx, pbString *src, PB_INT count)
{
    pbStringInsertInner(dest, idx, src, 0, count);
}

void pbStringInsertTrailing(pbString **dest, PB_INT idx, pbString *src, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count <= src->length);
    pbStringInsertInner(dest, idx, src, src->length - count, count);
}

void pbStringInsertOuter(pbString **dest, PB_INT idx, pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*dest)->length);
    PB_ASSERT(src);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= src->length);
    // Two insertions read from src, so a reference is needed for the whole call: the first may
    // replace *dest and release the old string.
    pb::Ref<pbString> self = src == *dest ? pb::retain(src) : pb::Ref<pbString>();
    // The tail goes in first and the head is then put before it at the same index, so idx needs no
    // adjustment.
    insertRange(dest, idx, src, offset + count, src->length - offset - count);
    insertRange(dest, idx, src, 0, offset);
}

void pbStringInsertCharRun(pbString **dest, PB_INT idx, PB_CHAR ch, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*dest)->length);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count == 0 || PB_CHAR_OK( ch ));
    if (count == 0) return;
    // The Gap ends with this statement, but the pointer stays good because it leads into the
    // string *dest now refers to.
    PB_CHAR *at = Gap(dest, idx, count).at();
    for (PB_INT i = 0; i < count; i++) at[i] = ch;
}

void pbStringInsertChars(pbString **dest, PB_INT idx, const PB_CHAR *chs, PB_INT chsLength)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*dest)->length);
    PB_ASSERT(chsLength >= 0);
    PB_ASSERT(pbCharsAllOk( chs, chsLength ));
    insertCharsChecked(dest, idx, chs, chsLength);
}

void pbStringInsertChar(pbString **dest, PB_INT idx, PB_CHAR ch)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*dest)->length);
    PB_ASSERT(PB_CHAR_OK( ch ));
    Gap(dest, idx, 1).at()[0] = ch;
}

void pbStringInsertCstr(pbString **dest, PB_INT idx, const char *cstr, PB_INT cstrLength)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*dest)->length);
    // Counted first so that the gap has exactly the decoded size; with nothing to insert, a shared
    // string stays uncopied.
    PB_INT count = pbCharsConvertFromUtf8(nullptr, 0, cstr, cstrLength);
    if (count == 0) return;
    PB_INT length = pbCharsConvertFromUtf8(Gap(dest, idx, count).at(), count, cstr, cstrLength);
    PB_ASSERT(length == count);
}

void pbStringInsertWcstr(pbString **dest, PB_INT idx, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*dest)->length);
    PB_INT count = pbCharsConvertFromWcstr(nullptr, 0, wcstr, wcstrLength);
    if (count == 0) return;
    pbCharsConvertFromWcstr(Gap(dest, idx, count).at(), count, wcstr, count);
}

void pbStringInsertObj(pbString **dest, PB_INT idx, pbObj *obj)
{
    PB_ASSERT(obj);
    // For a string object the text is the object itself with one more reference, so inserting it
    // into itself takes the shared path.
    auto text = pb::adopt(pbObjToString(obj));
    pbStringInsert(dest, idx, text.get());
}

void pbStringPrepend(pbString **dest, pbString *src) { pbStringInsert(dest, 0, src); }

void pbStringAppend(pbString **dest, pbString *src)
{
    // Checked here because the length is read before pbStringInsert makes its own checks.
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsert(dest, (*dest)->length, src);
}

void pbStringPrependInner(pbString **dest, pbString *src, PB_INT offset, PB_INT count) { pbStringInsertInner(dest, 0, src, offset, count); }

void pbStringAppendInner(pbString **dest, pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertInner(dest, (*dest)->length, src, offset, count);
}

void pbStringPrependLeading(pbString **dest, pbString *src, PB_INT count) { pbStringInsertLeading(dest, 0, src, count); }

void pbStringAppendLeading(pbString **dest, pbString *src, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertLeading(dest, (*dest)->length, src, count);
}

void pbStringPrependTrailing(pbString **dest, pbString *src, PB_INT count) { pbStringInsertTrailing(dest, 0, src, count); }

void pbStringAppendTrailing(pbString **dest, pbString *src, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertTrailing(dest, (*dest)->length, src, count);
}

void pbStringPrependOuter(pbString **dest, pbString *src, PB_INT offset, PB_INT count) { pbStringInsertOuter(dest, 0, src, offset, count); }

void pbStringAppendOuter(pbString **dest, pbString *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertOuter(dest, (*dest)->length, src, offset, count);
}

void pbStringPrependCharRun(pbString **dest, PB_CHAR ch, PB_INT count) { pbStringInsertCharRun(dest, 0, ch, count); }

void pbStringAppendCharRun(pbString **dest, PB_CHAR ch, PB_INT count)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertCharRun(dest, (*dest)->length, ch, count);
}

void pbStringPrependChars(pbString **dest, const PB_CHAR *chs, PB_INT chsLength) { pbStringInsertChars(dest, 0, chs, chsLength); }

void pbStringAppendChars(pbString **dest, const PB_CHAR *chs, PB_INT chsLength)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertChars(dest, (*dest)->length, chs, chsLength);
}

void pbStringPrependCstr(pbString **dest, const char *cstr, PB_INT cstrLength) { pbStringInsertCstr(dest, 0, cstr, cstrLength); }

void pbStringAppendCstr(pbString **dest, const char *cstr, PB_INT cstrLength)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertCstr(dest, (*dest)->length, cstr, cstrLength);
}

void pbStringPrependWcstr(pbString **dest, const PB_CHAR *wcstr, PB_INT wcstrLength) { pbStringInsertWcstr(dest, 0, wcstr, wcstrLength); }

void pbStringAppendWcstr(pbString **dest, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertWcstr(dest, (*dest)->length, wcstr, wcstrLength);
}

void pbStringPrependObj(pbString **dest, pbObj *obj) { pbStringInsertObj(dest, 0, obj); }

void pbStringAppendObj(pbString **dest, pbObj *obj)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    pbStringInsertObj(dest, (*dest)->length, obj);
}

void pbStringPrependChar(pbString **dest, PB_CHAR ch) { pbStringInsertChar(dest, 0, ch); }

void pbStringAppendChar(pbString **dest, PB_CHAR ch)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(PB_CHAR_OK( ch ));
    // Goes straight to Gap, so an append into spare slots writes one slot without further calls.
    Gap(dest, (*dest)->length, 1).at()[0] = ch;
}

/* ---- deletion ----------------------------------------------------------------------------- */

void pbStringDelInner(pbString **pbs, PB_INT offset, PB_INT count)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= (*pbs)->length);
    if (count == 0) return;
    // Deleting everything swaps in the shared empty string, which saves copying a shared text only
    // to drop it.
    if (count == (*pbs)->length) {
        setEmpty(pbs);
        return;
    }
    makePrivate(pbs);
    pbString *s = *pbs;
    if (offset == 0) {
        // Deleting at the start moves no text; the removed slots become front slack.
        s->fspace += count;
    } else {
        PB_CHAR *text = textOf(s);
        // For "abcdef" with offset 2 and count 2, "ef" moves to index 2 and the back slack grows
        // by 2.
        moveChars(text + offset, text + offset + count, s->length - offset - count);
        s->bspace += count;
    }
    s->length -= count;
    // Compaction may move the text to other storage, so earlier pointers into it end here.
    pb___StringCompact(s);
}

void pbStringDelLeading(pbString **pbs, PB_INT count) { pbStringDelInner(pbs, 0, count); }

void pbStringDelTrailing(pbString **pbs, PB_INT count)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count <= (*pbs)->length);
    pbStringDelInner(pbs, (*pbs)->length - count, count);
}

void pbStringDelOuter(pbString **pbs, PB_INT offset, PB_INT count)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= (*pbs)->length);
    // The range names what is kept, so count 0 empties the string and a full count leaves it
    // alone.
    if (count == 0) {
        setEmpty(pbs);
        return;
    }
    if (count == (*pbs)->length) return;
    makePrivate(pbs);
    pbString *s = *pbs;
    // Both cut pieces become slack and no text moves: "abcdef" with offset 2 and count 3 gains 2
    // slots in front and 1 behind. The back slack is reckoned from the old length, so the length
    // changes last.
    s->fspace += offset;
    s->bspace += s->length - offset - count;
    s->length = count;
    pb___StringCompact(s);
}

/* ---- equality ----------------------------------------------------------------------------- */

PB_BOOL pbStringEqualsChars(pbString *pbs, const PB_CHAR *chs, PB_INT chsLength)
{
    PB_ASSERT(pbs);
    PB_ASSERT(chsLength >= 0);
    PB_ASSERT(chsLength == 0 || chs);
    return pbs->length == chsLength && equalChars(textOf(pbs), chs, chsLength) ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringEqualsChar(pbString *pbs, PB_CHAR ch)
{
    PB_ASSERT(pbs);
    return pbs->length == 1 && textOf(pbs)[0] == ch ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringEqualsCstr(pbString *pbs, const char *cstr, PB_INT cstrLength)
{
    PB_ASSERT(pbs);
    return equalsConverted(
        pbs, [&](PB_CHAR *dest, PB_INT destLength) { return pbCharsConvertFromUtf8(dest, destLength, cstr, cstrLength); });
}

PB_BOOL pbStringEqualsWcstr(pbString *pbs, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    PB_ASSERT(pbs);
    return equalsConverted(pbs, [&](PB_CHAR *dest, PB_INT destLength) {
        return pbCharsConvertFromWcstr(dest, destLength, wcstr, wcstrLength);
    });
}

}  // extern "C"

/* ---- search, split, trim, case and sanitising ------------------------------------------------ */

namespace {

bool isWhiteSpace(PB_CHAR ch) { return pb___UnicodeWhiteSpaceDbLookup(ch); }

// subLength must be at least 1, as sub[0] is read. A sub longer than the text makes last negative,
// so the loop does not run and -1 results.
PB_INT findChars(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength)
{
    const PB_CHAR *text = textOf(pbs);
    const PB_INT last = pbs->length - subLength;  // the highest possible start
    for (PB_INT i = offset; i <= last; i++)
        if (text[i] == sub[0] && equalChars(text + i + 1, sub + 1, subLength - 1)) return i;
    return -1;
}

// offset is the highest start allowed, not the end of the match: in "abcabc", offset 3 finds "abc"
// at 3 and offset 2 finds it at 0.
PB_INT findCharsFromRight(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength)
{
    if (subLength > pbs->length) return -1;
    const PB_CHAR *text = textOf(pbs);
    PB_INT start = offset < pbs->length - subLength ? offset : pbs->length - subLength;
    for (PB_INT i = start; i >= 0; i--)
        if (text[i] == sub[0] && equalChars(text + i + 1, sub + 1, subLength - 1)) return i;
    return -1;
}

/* Case-folded code points of a text, one at a time, without building the folded text. */
class FoldReader {
public:
    FoldReader(const PB_CHAR *chars, PB_INT length) : p_(chars), end_(chars + length) {}

    bool next(PB_CHAR &out)
    {
        // What is left of the last expansion is handed out before a new code point is read.
        if (mapPos_ < mapLength_) {
            out = map_[mapPos_++];
            return true;
        }
        if (p_ == end_) return false;
        PB_CHAR ch = *p_++;
        PB_INT mapLength;
        const PB_CHAR *map = pb___UnicodeCaseFoldDbLookup(ch, &mapLength);
        PB_ASSERT(map || mapLength == 0);
        if (!map) {
            out = ch;
            return true;
        }
        map_ = map;
        mapLength_ = mapLength;
        // The first mapped code point is returned now; the next calls continue from position 1.
        mapPos_ = 1;
        out = map[0];
        return true;
    }

private:
    // Borrowed pointers, so the text must stay in place unchanged while the reader is in use.
    const PB_CHAR *p_, *end_;
    // The expansion being handed out; it is used up when mapPos_ reaches mapLength_.
    const PB_CHAR *map_ = nullptr;
    PB_INT mapLength_ = 0, mapPos_ = 0;
};

/* Compares two texts after case folding both, as the string compare does. */
PB_INT compareCaseFold(const PB_CHAR *a, PB_INT aLength, const PB_CHAR *b, PB_INT bLength)
{
    // Folding can change the number of code points, so both sides are read one folded code point
    // at a time and their lengths are not compared beforehand.
    FoldReader x(a, aLength), y(b, bLength);
    for (;;) {
        PB_CHAR cx, cy;
        bool hx = x.next(cx), hy = y.next(cy);
        // The text that ends first sorts first; when both end together they are equal.
        if (!hx || !hy) return hx ? 1 : hy ? -1 : 0;
        if (cx != cy) return cx < cy ? -1 : 1;
    }
}

using CaseLookup = const PB_CHAR *(*)(PB_CHAR ch, PB_INT *mapLength);

/* Maps every code point through lookup; a string in which nothing maps is left as it is. */
void mapCase(pbString **pbs, CaseLookup lookup)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    pbString *src = *pbs;
    const PB_CHAR *text = textOf(src);
    // The first pass only counts, because a code point may map to several. It also finds out
    // whether anything changes.
    PB_INT newLength = 0;
    bool changed = false;
    for (PB_INT i = 0; i < src->length; i++) {
        PB_INT mapLength;
        const PB_CHAR *map = lookup(text[i], &mapLength);
        PB_ASSERT(map || mapLength == 0);
        if (map) {
            changed = true;
            newLength += mapLength;
        } else {
            newLength++;
        }
    }
    if (!changed) return;

    // The source is read until the end of the second pass, so the result is a new string and
    // replaces the old one last.
    pbString *result = newString();
    PB_CHAR *out = pb___StringMakeRoom(result, 0, newLength);
    for (PB_INT i = 0; i < src->length; i++) {
        PB_INT mapLength;
        const PB_CHAR *map = lookup(text[i], &mapLength);
        if (map) {
            copyChars(out, map, mapLength);
            out += mapLength;
        } else {
            *out++ = text[i];
        }
    }
    pb::replace(pbs, result);
}

void checkMaxParts(PB_INT maxParts)
{
    // -1 means no limit; 0 and other negative numbers are refused.
    if (maxParts != -1) PB_ASSERT(maxParts > 0);
}

void appendPart(pbVector **vec, pbString *pbs, PB_INT offset, PB_INT count)
{
    auto part = pb::adopt(pbStringCreateFromInner(pbs, offset, count));
    pbVectorAppendObj(vec, pbStringObj(part.get()));
}

/* Splits at every occurrence of sep (length >= 1), as the split rules say. */
pbVector *splitAt(pbString *pbs, const PB_CHAR *sep, PB_INT sepLength, PB_INT maxParts)
{
    pbVector *vec = pbVectorCreate();
    // An empty text gives one empty part, not an empty vector; a limit of 1 gives the whole text.
    if (pbs->length == 0 || maxParts == 1) {
        auto whole = pb::adopt(pbStringCreateFrom(pbs));
        pbVectorAppendObj(&vec, pbStringObj(whole.get()));
        return vec;
    }
    PB_INT p = 0;
    PB_INT n = maxParts;
    // "a,b,c" split at "," with a limit of 2: "a" is cut off, n falls to 1 and the rest, "b,c",
    // becomes the last part. With -1, n is not counted down and so does not stop the loop.
    while (p < pbs->length && n != 1) {
        PB_INT found = findChars(pbs, p, sep, sepLength);
        if (found < 0) break;
        appendPart(&vec, pbs, p, found - p);
        p = found + sepLength;
        if (n > 0) n--;
    }
    // Runs even when nothing is left, so a text ending in a separator yields a last empty part:
    // "a," gives "a" and "".
    appendPart(&vec, pbs, p, pbs->length - p);
    return vec;
}

/* The range offset .. offset + min(length - offset, maxChars) of a scan. */
PB_INT scanLength(pbString *pbs, PB_INT offset, PB_INT maxChars)
{
    PB_ASSERT(pbs);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(offset <= pbs->length);
    PB_ASSERT(maxChars >= -1);
    const PB_INT rest = pbs->length - offset;
    // Comparing with the rest avoids adding offset and maxChars, which could overflow. With length
    // 10 and offset 4, both -1 and 20 give 6, and 3 gives 3.
    return maxChars == -1 || maxChars > rest ? rest : maxChars;
}

}  // namespace

extern "C" {

PB_BOOL pbStringScanBool(pbString *pbs, PB_INT offset, PB_INT maxChars, PB_BOOL allowNumber, PB_BOOL *value,
                         PB_INT *consumed)
{
    // The scan functions tell through consumed how far they read, so a caller that wants the whole
    // text compares that with the length.
    const PB_INT length = scanLength(pbs, offset, maxChars);
    return pbFormatTryDecodeBool(pbs, offset, length, allowNumber, value, consumed);
}

PB_BOOL pbStringScanInt(pbString *pbs, PB_INT offset, PB_INT maxChars, PB_INT base, PB_INT *value, PB_INT *consumed)
{
    const PB_INT length = scanLength(pbs, offset, maxChars);
    return pbFormatTryDecodeInt(pbs, offset, length, base, value, consumed);
}

PB_BOOL pbStringScanReal(pbString *pbs, PB_INT offset, PB_INT maxChars, PB_INT base, PB_REAL *value,
                         PB_INT *consumed)
{
    const PB_INT length = scanLength(pbs, offset, maxChars);
    return pbFormatTryDecodeReal(pbs, offset, length, base, value, consumed);
}

PB_INT pbStringFindChar(pbString *pbs, PB_INT offset, PB_CHAR ch)
{
    PB_ASSERT(pbs);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(offset <= pbs->length);
    PB_ASSERT(PB_CHAR_OK( ch ));
    const PB_CHAR *text = textOf(pbs);
    // An offset equal to the length is allowed and finds nothing, so a search may go on right
    // after a hit at the end.
    for (PB_INT i = offset; i < pbs->length; i++)
        if (text[i] == ch) return i;
    return -1;
}

PB_INT pbStringFindChars(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength)
{
    PB_ASSERT(pbs);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(offset <= pbs->length);
    // The string, C string and wide forms come through this function, so an empty sub is refused
    // here for them too.
    PB_ASSERT(subLength > 0);
    PB_ASSERT(sub);
    return findChars(pbs, offset, sub, subLength);
}

PB_INT pbStringFind(pbString *pbs, PB_INT offset, pbString *sub)
{
    PB_ASSERT(sub);
    return pbStringFindChars(pbs, offset, textOf(sub), sub->length);
}

PB_INT pbStringFindCstr(pbString *pbs, PB_INT offset, const char *sub, PB_INT subLength)
{
    auto subString = pb::adopt(pbStringCreateFromCstr(sub, subLength));
    return pbStringFind(pbs, offset, subString.get());
}

PB_INT pbStringFindWcstr(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength)
{
    auto subString = pb::adopt(pbStringCreateFromWcstr(sub, subLength));
    return pbStringFind(pbs, offset, subString.get());
}

PB_INT pbStringFindCharFromRight(pbString *pbs, PB_INT offset, PB_CHAR ch)
{
    PB_ASSERT(pbs);
    PB_ASSERT(offset >= 0 || offset == -1);
    PB_ASSERT(offset <= pbs->length);
    PB_ASSERT(PB_CHAR_OK( ch ));
    if (offset == -1) offset = pbs->length;
    const PB_CHAR *text = textOf(pbs);
    // Looks only before offset: in "abca", an offset of 3 finds "a" at 0, and -1, taken as the
    // length, finds it at 3.
    for (PB_INT i = offset - 1; i >= 0; i--)
        if (text[i] == ch) return i;
    return -1;
}

PB_INT pbStringFindCharsFromRight(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength)
{
    PB_ASSERT(pbs);
    PB_ASSERT(offset >= 0 || offset == -1);
    PB_ASSERT(offset <= pbs->length);
    PB_ASSERT(subLength > 0);
    PB_ASSERT(sub);
    if (offset == -1) offset = pbs->length;
    // Unlike the single-character search, a match may start at offset itself; a start too high for
    // sub to fit is lowered to the last fitting one.
    return findCharsFromRight(pbs, offset, sub, subLength);
}

PB_INT pbStringFindFromRight(pbString *pbs, PB_INT offset, pbString *sub)
{
    PB_ASSERT(sub);
    return pbStringFindCharsFromRight(pbs, offset, textOf(sub), sub->length);
}

PB_INT pbStringFindFromRightCstr(pbString *pbs, PB_INT offset, const char *sub, PB_INT subLength)
{
    auto subString = pb::adopt(pbStringCreateFromCstr(sub, subLength));
    return pbStringFindFromRight(pbs, offset, subString.get());
}

PB_INT pbStringFindFromRightWcstr(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength)
{
    auto subString = pb::adopt(pbStringCreateFromWcstr(sub, subLength));
    return pbStringFindFromRight(pbs, offset, subString.get());
}

PB_BOOL pbStringBeginsWithChars(pbString *pbs, const PB_CHAR *sub, PB_INT subLen)
{
    PB_ASSERT(pbs);
    PB_ASSERT(subLen >= 0);
    PB_ASSERT(pbCharsAllOk( sub, subLen ));
    // The length test comes first, so the compare stays within the text; an empty sub matches any
    // string.
    return subLen <= pbs->length && equalChars(textOf(pbs), sub, subLen) ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringBeginsWith(pbString *pbs, pbString *sub)
{
    PB_ASSERT(sub);
    return pbStringBeginsWithChars(pbs, textOf(sub), sub->length);
}

PB_BOOL pbStringBeginsWithChar(pbString *pbs, PB_CHAR ch)
{
    PB_ASSERT(pbs);
    PB_ASSERT(PB_CHAR_OK( ch ));
    return pbs->length > 0 && textOf(pbs)[0] == ch ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringBeginsWithCstr(pbString *pbs, const char *sub, PB_INT subLen)
{
    auto subString = pb::adopt(pbStringCreateFromCstr(sub, subLen));
    return pbStringBeginsWith(pbs, subString.get());
}

PB_BOOL pbStringBeginsWithWcstr(pbString *pbs, const PB_CHAR *sub, PB_INT subLen)
{
    auto subString = pb::adopt(pbStringCreateFromWcstr(sub, subLen));
    return pbStringBeginsWith(pbs, subString.get());
}

PB_BOOL pbStringEndsWithChars(pbString *pbs, const PB_CHAR *sub, PB_INT subLen)
{
    PB_ASSERT(pbs);
    PB_ASSERT(subLen >= 0);
    PB_ASSERT(pbCharsAllOk( sub, subLen ));
    // The start is computed only when sub is no longer than the text, so it does not lie before
    // the text.
    return subLen <= pbs->length && equalChars(textOf(pbs) + pbs->length - subLen, sub, subLen) ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringEndsWith(pbString *pbs, pbString *sub)
{
    PB_ASSERT(sub);
    return pbStringEndsWithChars(pbs, textOf(sub), sub->length);
}

PB_BOOL pbStringEndsWithChar(pbString *pbs, PB_CHAR ch)
{
    PB_ASSERT(pbs);
    PB_ASSERT(PB_CHAR_OK( ch ));
    return pbs->length > 0 && textOf(pbs)[pbs->length - 1] == ch ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringEndsWithCstr(pbString *pbs, const char *sub, PB_INT subLen)
{
    auto subString = pb::adopt(pbStringCreateFromCstr(sub, subLen));
    return pbStringEndsWith(pbs, subString.get());
}

PB_BOOL pbStringEndsWithWcstr(pbString *pbs, const PB_CHAR *sub, PB_INT subLen)
{
    auto subString = pb::adopt(pbStringCreateFromWcstr(sub, subLen));
    return pbStringEndsWith(pbs, subString.get());
}

pbVector *pbStringSplit(pbString *pbs, pbString *sep, PB_INT maxParts)
{
    PB_ASSERT(pbs);
    PB_ASSERT(sep);
    PB_ASSERT(pbStringLength( sep ));
    checkMaxParts(maxParts);
    // The separator may be the string itself: it is only read.
    return splitAt(pbs, textOf(sep), sep->length, maxParts);
}

pbVector *pbStringSplitCstr(pbString *pbs, const char *sep, PB_INT sepLength, PB_INT maxParts)
{
    auto sepString = pb::adopt(pbStringCreateFromCstr(sep, sepLength));
    return pbStringSplit(pbs, sepString.get(), maxParts);
}

pbVector *pbStringSplitWcstr(pbString *pbs, const PB_CHAR *sep, PB_INT sepLength, PB_INT maxParts)
{
    auto sepString = pb::adopt(pbStringCreateFromWcstr(sep, sepLength));
    return pbStringSplit(pbs, sepString.get(), maxParts);
}

pbVector *pbStringSplitChars(pbString *pbs, const PB_CHAR *sep, PB_INT sepLen, PB_INT maxParts)
{
    PB_ASSERT(sepLen >= 0);
    PB_ASSERT(pbCharsAllOk( sep, sepLen ));
    // A length of 0 becomes the empty string here and is refused by the separator check in
    // pbStringSplit.
    auto sepString = pb::adopt(sepLen ? pbStringCreateFromCharsCopy(sep, sepLen) : pbStringCreate());
    return pbStringSplit(pbs, sepString.get(), maxParts);
}

pbVector *pbStringSplitChar(pbString *pbs, PB_CHAR sep, PB_INT maxParts)
{
    PB_ASSERT(pbs);
    PB_ASSERT(PB_CHAR_OK( sep ));
    checkMaxParts(maxParts);
    // The parameter itself serves as a separator of length 1, so no string is made.
    return splitAt(pbs, &sep, 1, maxParts);
}

pbVector *pbStringSplitWhitespace(pbString *pbs, PB_INT maxParts)
{
    PB_ASSERT(pbs);
    checkMaxParts(maxParts);
    // The second reference makes the string shared, so trimming changes a private copy and not the
    // caller's text.
    auto trimmed = pb::retain(pbs);
    pbStringTrim(trimmed.ptr());

    // Each part is a contiguous range [start, i) of the trimmed text: a part is closed only at
    // white space that separates, and once the last allowed part begins it takes the rest.
    pbVector *vec = pbVectorCreate();
    const PB_CHAR *text = textOf(trimmed.get());
    const PB_INT length = trimmed->length;
    PB_INT start = -1;
    PB_INT parts = 0;
    for (PB_INT i = 0; i < length; i++) {
        if (isWhiteSpace(text[i]) && (maxParts == -1 || parts < maxParts - 1)) {
            // A part is closed only if one is open, so runs of white space give no empty parts:
            // without a limit " a  b " gives "a" and "b".
            if (start >= 0) {
                appendPart(&vec, trimmed.get(), start, i - start);
                parts++;
                start = -1;
            }
        } else if (start < 0) {
            start = i;
        }
    }
    // The trimmed text does not end in white space, so the last part is still open at this point
    // unless the text is empty.
    if (start >= 0) appendPart(&vec, trimmed.get(), start, length - start);
    // A blank text gives one empty part, as splitting an empty string at a separator does.
    if (pbVectorLength(vec) == 0) {
        auto empty = pb::adopt(pbStringCreate());
        pbVectorAppendObj(&vec, pbStringObj(empty.get()));
    }
    return vec;
}

// True for an empty string too, as the loop then finds nothing against it.
PB_BOOL pbStringIsBlank(pbString *pbs)
{
    PB_ASSERT(pbs);
    const PB_CHAR *text = textOf(pbs);
    for (PB_INT i = 0; i < pbs->length; i++)
        if (!isWhiteSpace(text[i])) return PB_FALSE;
    return PB_TRUE;
}

void pbStringTrimLeading(pbString **pbs)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    const PB_CHAR *text = textOf(*pbs);
    PB_INT count = 0;
    while (count < (*pbs)->length && isWhiteSpace(text[count])) count++;
    // A count of 0 returns early in pbStringDelInner, so a shared string with nothing to trim is
    // not copied.
    pbStringDelLeading(pbs, count);
}

void pbStringTrimTrailing(pbString **pbs)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    const PB_CHAR *text = textOf(*pbs);
    PB_INT count = 0;
    while (count < (*pbs)->length && isWhiteSpace(text[(*pbs)->length - 1 - count])) count++;
    pbStringDelTrailing(pbs, count);
}

void pbStringTrim(pbString **pbs)
{
    // A blank string becomes empty in this first step, and the second then finds nothing to
    // remove.
    pbStringTrimLeading(pbs);
    pbStringTrimTrailing(pbs);
}

void pbStringToUpper(pbString **pbs) { mapCase(pbs, pb___UnicodeUpperCaseDbLookup); }
void pbStringToLower(pbString **pbs) { mapCase(pbs, pb___UnicodeLowerCaseDbLookup); }
void pbStringToCaseFold(pbString **pbs) { mapCase(pbs, pb___UnicodeCaseFoldDbLookup); }

PB_BOOL pbStringEqualsCaseFold(pbString *a, pbString *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    return compareCaseFold(textOf(a), a->length, textOf(b), b->length) == 0 ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringEqualsCharCaseFold(pbString *pbs, PB_CHAR ch)
{
    PB_ASSERT(pbs);
    PB_ASSERT(PB_CHAR_OK( ch ));
    return compareCaseFold(textOf(pbs), pbs->length, &ch, 1) == 0 ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringEqualsCharsCaseFold(pbString *pbs, const PB_CHAR *sub, PB_INT subLen)
{
    PB_ASSERT(pbs);
    PB_ASSERT(subLen >= 0);
    PB_ASSERT(pbCharsAllOk( sub, subLen ));
    return compareCaseFold(textOf(pbs), pbs->length, sub, subLen) == 0 ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbStringEqualsCaseFoldCstr(pbString *pbs, const char *sub, PB_INT subLen)
{
    auto subString = pb::adopt(pbStringCreateFromCstr(sub, subLen));
    return pbStringEqualsCaseFold(pbs, subString.get());
}

PB_BOOL pbStringEqualsCaseFoldWcstr(pbString *pbs, const PB_CHAR *sub, PB_INT subLen)
{
    auto subString = pb::adopt(pbStringCreateFromWcstr(sub, subLen));
    return pbStringEqualsCaseFold(pbs, subString.get());
}

PB_INT pbStringCompareCaseFold(pbString *a, pbString *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    // Gives -1, 0 or 1 by folded code points, in agreement with pbStringEqualsCaseFold, which
    // tests the same result for 0.
    return compareCaseFold(textOf(a), a->length, textOf(b), b->length);
}

/* Delimited append and prepend: every form makes strings of its texts and goes through the
   string form, so a delimiter or source that is dest itself works on the unchanged text. */
void pbStringDelimitedAppend(pbString **dest, pbString *src, pbString *delim)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(src);
    PB_ASSERT(delim);
    // Appending the delimiter changes *dest, so a src that is *dest needs this reference to keep
    // its old text.
    auto source = pb::retain(src);
    // The delimiter depends on dest alone. With ",", "" and "a" give "a", "a" and "b" give "a,b",
    // and "a" with an empty source still gives "a,".
    if ((*dest)->length > 0) pbStringAppend(dest, delim);
    pbStringAppend(dest, source.get());
}

void pbStringDelimitedPrepend(pbString **dest, pbString *src, pbString *delim)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(src);
    PB_ASSERT(delim);
    auto source = pb::retain(src);
    // The delimiter goes in before the source, as each lands at the front: "b" becomes ",b" and
    // then "a,b".
    if ((*dest)->length > 0) pbStringPrepend(dest, delim);
    pbStringPrepend(dest, source.get());
}

void pbStringDelimitedAppendCstr(pbString **dest, const char *src, PB_INT srcLength, const char *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringCreateFromCstr(src, srcLength));
    auto delimiter = pb::adopt(pbStringCreateFromCstr(delim, delimLength));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependCstr(pbString **dest, const char *src, PB_INT srcLength, const char *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringCreateFromCstr(src, srcLength));
    auto delimiter = pb::adopt(pbStringCreateFromCstr(delim, delimLength));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedAppendCstrSource(pbString **dest, const char *src, PB_INT srcLength, pbString *delim)
{
    auto source = pb::adopt(pbStringCreateFromCstr(src, srcLength));
    // The extra reference lets delim be *dest itself: the append then builds a new string and
    // leaves delim as it was.
    auto delimiter = pb::adopt(pbStringRetain(delim));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependCstrSource(pbString **dest, const char *src, PB_INT srcLength, pbString *delim)
{
    auto source = pb::adopt(pbStringCreateFromCstr(src, srcLength));
    auto delimiter = pb::adopt(pbStringRetain(delim));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedAppendCstrDelimiter(pbString **dest, pbString *src, const char *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringRetain(src));
    auto delimiter = pb::adopt(pbStringCreateFromCstr(delim, delimLength));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependCstrDelimiter(pbString **dest, pbString *src, const char *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringRetain(src));
    auto delimiter = pb::adopt(pbStringCreateFromCstr(delim, delimLength));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedAppendWcstr(pbString **dest, const PB_CHAR *src, PB_INT srcLength, const PB_CHAR *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringCreateFromWcstr(src, srcLength));
    auto delimiter = pb::adopt(pbStringCreateFromWcstr(delim, delimLength));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependWcstr(pbString **dest, const PB_CHAR *src, PB_INT srcLength, const PB_CHAR *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringCreateFromWcstr(src, srcLength));
    auto delimiter = pb::adopt(pbStringCreateFromWcstr(delim, delimLength));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedAppendWcstrSource(pbString **dest, const PB_CHAR *src, PB_INT srcLength, pbString *delim)
{
    auto source = pb::adopt(pbStringCreateFromWcstr(src, srcLength));
    auto delimiter = pb::adopt(pbStringRetain(delim));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependWcstrSource(pbString **dest, const PB_CHAR *src, PB_INT srcLength, pbString *delim)
{
    auto source = pb::adopt(pbStringCreateFromWcstr(src, srcLength));
    auto delimiter = pb::adopt(pbStringRetain(delim));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedAppendWcstrDelimiter(pbString **dest, pbString *src, const PB_CHAR *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringRetain(src));
    auto delimiter = pb::adopt(pbStringCreateFromWcstr(delim, delimLength));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependWcstrDelimiter(pbString **dest, pbString *src, const PB_CHAR *delim, PB_INT delimLength)
{
    auto source = pb::adopt(pbStringRetain(src));
    auto delimiter = pb::adopt(pbStringCreateFromWcstr(delim, delimLength));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedAppendCharDelimiter(pbString **dest, pbString *src, PB_CHAR ch)
{
    auto source = pb::adopt(pbStringRetain(src));
    auto delimiter = pb::adopt(pbStringCreateFromCharsCopy(&ch, 1));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependCharDelimiter(pbString **dest, pbString *src, PB_CHAR ch)
{
    auto source = pb::adopt(pbStringRetain(src));
    auto delimiter = pb::adopt(pbStringCreateFromCharsCopy(&ch, 1));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedAppendCharsDelimiter(pbString **dest, pbString *src, const PB_CHAR *chs, PB_INT chsLength)
{
    auto source = pb::adopt(pbStringRetain(src));
    // A chsLength of 0 gives the shared empty string, so the two texts are simply joined.
    auto delimiter = pb::adopt(pbStringCreateFromCharsCopy(chs, chsLength));
    pbStringDelimitedAppend(dest, source.get(), delimiter.get());
}

void pbStringDelimitedPrependCharsDelimiter(pbString **dest, pbString *src, const PB_CHAR *chs, PB_INT chsLength)
{
    auto source = pb::adopt(pbStringRetain(src));
    auto delimiter = pb::adopt(pbStringCreateFromCharsCopy(chs, chsLength));
    pbStringDelimitedPrepend(dest, source.get(), delimiter.get());
}

void pbStringSanitize(pbString **pbs)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    pbString *s = *pbs;
    if (s->length == 0) return;
    // Sanitising keeps each code point or drops or combines some, so an equal count means no change.
    PB_INT kept = pbCharsSanitize(nullptr, 0, textOf(s), s->length);
    if (kept == s->length) return;
    makePrivate(pbs);
    // makePrivate may have put a new object in *pbs, so the pointer is read again.
    s = *pbs;
    // Source and destination are the same storage; the count from the first call is the room given
    // for the result.
    pbCharsSanitize(textOf(s), kept, textOf(s), s->length);
    // The freed slots are reckoned from the old length, so the length is set afterwards.
    s->bspace += s->length - kept;
    s->length = kept;
    pb___StringCompact(s);
}

void pbStringNormalize(pbString **pbs, PB_INT nf)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( nf ));
    // The same as writing the text to a new normaliser, flushing and reading everything into the
    // empty string; a text that is already normal stays as it is.
    PB_INT length = 0;
    PB_CHAR *normal = pb___UnicodeNormalizeText(nf, textOf(*pbs), (*pbs)->length, &length);
    // Null stands for a text that is already normal; an empty result still has a block, which is
    // freed below.
    if (!normal) return;
    if (length == 0) {
        pbMemFree(normal);
        setEmpty(pbs);
        return;
    }
    // The result's block becomes the new string's storage, without a copy.
    pbString *result = newString();
    result->chars = normal;
    result->length = length;
    result->bspace = 0;
    reportAllocation(result);
    pb::replace(pbs, result);
}

}  // extern "C"

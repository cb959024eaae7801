/* Vectors: storage rules (inline room of 64 slots, slack at both ends, additive growth,
   compaction), copy on write, insertion, removal and the whole-vector operations. */
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "pb/base/pb_boxed_bool.h"
#include "pb/base/pb_boxed_bool_private.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_int_private.h"
#include "pb/base/pb_boxed_null.h"
#include "pb/base/pb_boxed_null_private.h"
#include "pb/base/pb_boxed_real.h"
#include "pb/base/pb_boxed_real_private.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_string_format.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

#ifndef PB_INT_TO_SIZET_CONV_OK
// Keeps a run of owned object references in one slot array, laid out as front slack, items, back
// slack, so that both ends can grow without moving the items. The array is either the room inside
// the vector object or a separate allocation. Insertions meet in insertSpans, which rebuilds a
// shared vector or opens a gap in a private one through pb___VectorMakeRoom; removals widen the
// slack and let pb___VectorCompact trim it. One empty vector, made by pb___VectorStartup, is
// handed out by pbVectorCreate, so start-up must come before its first use. The typed variants box
// their value and go the same ways.
#define PB_INT_TO_SIZET_CONV_OK(i) ((i) >= 0 && (PB___INT_UNSIGNED)(i) <= (PB___INT_UNSIGNED)SIZE_MAX)
#endif

// Makes pbVectorCreateObj known to the helpers below; the type itself is defined further down,
// once its free, compare and text functions exist.
PB_TYPE_CREATE_DECLARE(pbVector, pbVector);

namespace {

// pb___VectorCompact derives the back slack from this number, so it must equal the size of
// inlineItems.
constexpr PB_INT kVectorInlineSlots = 64;
constexpr PB_INT kSlotSize = (PB_INT)sizeof(pbObj *);

// The shared empty vector. The reference kept here makes it count as shared for whoever gets it
// from pbVectorCreate, so their changes go to a copy and it stays empty.
pbVector *pb___VectorEmpty = nullptr;

/* A run of object references to insert; up to two of them make one insertion (the outer range). */
struct Span {
    // The slots are borrowed: whoever builds a Span keeps them alive and unmoved until the items
    // have been copied out.
    pbObj *const *items = nullptr;
    PB_INT count = 0;
};

// The inline case is recognised by address, so items must be set to inlineItems whenever the items
// live there, and a vector object cannot be moved by copying its bytes.
bool isInline(const pbVector *v) { return v->items == v->inlineItems; }

using pb::isShared;

// The address of item 0. It goes stale as soon as items or fspace changes, so the code asks again
// after such a step instead of keeping it.
pbObj **first(pbVector *v) { return v->items + v->fspace; }

// Counts slots, not bytes. Source and destination may overlap, hence memmove; a count of 0 is
// allowed and does nothing.
void moveSlots(pbObj **dest, pbObj **src, PB_INT count)
{
    if (count > 0 && dest != src) memmove(dest, src, (size_t)count * sizeof(pbObj *));
}

// Inline room is part of the object itself, so it is reported as 0 extra slots.
void reportSize(pbVector *v)
{
    pb___ObjDbgSetAllocationSizeN(&v->obj, isInline(v) ? 0 : v->fspace + v->length + v->bspace, kSlotSize);
}

pbObj **allocSlots(PB_INT slots) { return (pbObj **)pbMemAllocN(slots, kSlotSize); }

/* A new private vector on its inline room with the standard slack. */
pbVector *vectorFresh()
{
    pbVector *v = pbVectorCreateObj();
    v->fspace = PB_VECTOR_FSPACE;
    v->bspace = PB_VECTOR_BSPACE;
    // length is not set here: the code relies on pbVectorCreateObj handing out zeroed fields.
    v->items = v->inlineItems;
    return v;
}

/* Moves the items to a slot array of `slots` slots, those before atIndex starting at slot 32
   and those from atIndex on count slots further up. A separate array is resized; the inline
   room is left for a new allocation. */
void relocate(pbVector *v, PB_INT slots, PB_INT atIndex, PB_INT count)
{
    constexpr PB_INT newFspace = 32;
    // The caller must still hold the old length at this point, and adds count to it after the
    // move.
    PB_INT tail = v->length - atIndex;
    if (isInline(v)) {
        pbObj **array = allocSlots(slots);
        memcpy(array + newFspace, first(v), (size_t)atIndex * sizeof(pbObj *));
        memcpy(array + newFspace + atIndex + count, first(v) + atIndex, (size_t)tail * sizeof(pbObj *));
        v->items = array;
    } else {
        // The array only grows here and the tail only moves up, so the tail goes first.
        v->items = (pbObj **)pbMemReallocN(v->items, slots, kSlotSize);
        // The tail lands at 32 + atIndex + count. The callers come here only when count exceeds
        // the whole slack, so this lies beyond the leading items' old slots and overwrites none of
        // them before they move.
        moveSlots(v->items + newFspace + atIndex + count, v->items + v->fspace + atIndex, tail);
        moveSlots(v->items + newFspace, v->items + v->fspace, atIndex);
    }
    v->fspace = newFspace;
    // The callers pass length + count + 64 slots, which leaves 32 at each end. With 64 items and 1
    // new one that is 129 slots, and 129 - 32 - 64 - 1 = 32.
    v->bspace = slots - newFspace - v->length - count;
    pb___ObjDbgSetAllocationSizeN(&v->obj, slots, kSlotSize);
}

/* Opens count slots at atIndex of a private vector and returns the first of them; the caller
   fills them with references the vector owns. */
pbObj **pb___VectorMakeRoom(pbVector *v, PB_INT atIndex, PB_INT count)
{
    PB_ASSERT(atIndex >= 0 && atIndex <= v->length);
    PB_ASSERT(count >= 0);
    if (count == 0) return first(v) + atIndex;
    PB_ASSERT(PB_INT_ADD_OK( v->length, count ));

    // The slack bounds what fits without a new array. The branches below keep fspace + length +
    // bspace equal to the slot count, which pointsInto and reportSize rely on.
    const PB_INT slack = v->fspace + v->bspace;
    // Index 0 is tested first, so an append to an empty vector also lands here and takes its slots
    // from the front slack.
    if (atIndex == 0) {
        if (count <= v->fspace) {
            v->fspace -= count;
        } else if (count <= slack) {
            // The front slack alone is too small, so the items slide up into the back slack. With
            // fspace 2, 5 items, bspace 6 and count 4 they move from slot 2 to slot 4, leaving
            // fspace 0 and bspace 4.
            moveSlots(v->items + count, first(v), v->length);
            v->bspace -= count - v->fspace;
            v->fspace = 0;
        } else {
            PB_ASSERT(PB_INT_ADD_OK( v->length + count, 64 ));
            relocate(v, v->length + count + 64, 0, count);
        }
    } else if (atIndex == v->length) {
        if (count <= v->bspace) {
            v->bspace -= count;
        } else if (isInline(v) && count <= slack) {
            // The items slide down to slot 0 to use the front slack. A separate array does not
            // take this path; it is enlarged instead and keeps its front slack. With fspace 20, 40
            // items, bspace 4 and count 10, the term count - fspace is -10, so bspace rises to 14
            // and 50 + 14 is 64 again.
            moveSlots(v->items, first(v), v->length);
            v->bspace -= count - v->fspace;
            v->fspace = 0;
        } else {
            PB_ASSERT(PB_INT_ADD_OK( v->fspace, v->length + count ));
            PB_ASSERT(PB_INT_ADD_OK( v->fspace + v->length + count, 32 ));
            // The items keep their offset and 32 free slots follow the new ones, so a run of
            // single appends needs a new array about once in 33 calls. With fspace 20, 44 items
            // and count 30 this gives 126 slots.
            const PB_INT slots = v->fspace + v->length + count + 32;
            if (isInline(v)) {
                pbObj **array = allocSlots(slots);
                memcpy(array + v->fspace, first(v), (size_t)v->length * sizeof(pbObj *));
                v->items = array;
            } else {
                v->items = (pbObj **)pbMemReallocN(v->items, slots, kSlotSize);
            }
            v->bspace = 32;
            pb___ObjDbgSetAllocationSizeN(&v->obj, slots, kSlotSize);
        }
    } else {
        if (count <= v->bspace) {
            // The gap opens by moving the tail up; the items before atIndex stay where they are.
            moveSlots(first(v) + atIndex + count, first(v) + atIndex, v->length - atIndex);
            v->bspace -= count;
        } else if (count <= slack) {
            // The back slack is used up first and the leading items make up the rest. With bspace
            // 4 and count 6, the tail moves up 4 and the leading items move down 2.
            const PB_INT down = count - v->bspace;
            // Both moves use the old fspace and bspace, so the two fields are updated only
            // afterwards.
            moveSlots(first(v) + atIndex + v->bspace, first(v) + atIndex, v->length - atIndex);
            moveSlots(first(v) - down, first(v), atIndex);
            v->fspace -= down;
            v->bspace = 0;
        } else {
            PB_ASSERT(PB_INT_ADD_OK( v->length + count, 64 ));
            relocate(v, v->length + count + 64, atIndex, count);
        }
    }
    // The length already counts the new slots, whose contents are leftovers until the caller fills
    // them. The vector must not be read or released before that.
    v->length += count;
    return first(v) + atIndex;
}

/* Gives back excess slack of a private vector after a removal. */
void pb___VectorCompact(pbVector *v)
{
    // Slack of up to 64 at each end is left alone, so alternating insertions and removals do not
    // reallocate each time.
    if (v->length > 0 && v->fspace <= 64 && v->bspace <= 64) return;
    if (v->length > 0 && isInline(v)) return;
    if (v->length > 0 && v->length <= kVectorInlineSlots) {
        // Few enough items to move back into the object. They are copied before the array is
        // freed; with 10 items the result is fspace 0 and bspace 54.
        memcpy(v->inlineItems, first(v), (size_t)v->length * sizeof(pbObj *));
        pbMemFree(v->items);
        v->items = v->inlineItems;
        v->fspace = 0;
        v->bspace = kVectorInlineSlots - v->length;
        reportSize(v);
    } else if (v->length > kVectorInlineSlots) {
        PB_ASSERT(PB_INT_ADD_OK( v->length, 64 ));
        // Too many items for the inline room, so they go to a smaller array with 32 free slots at
        // each end.
        pbObj **array = allocSlots(v->length + 64);
        memcpy(array + 32, first(v), (size_t)v->length * sizeof(pbObj *));
        pbMemFree(v->items);
        v->items = array;
        v->fspace = 32;
        v->bspace = 32;
        reportSize(v);
    } else {
        // Only a pop or unshift of the last item arrives here with length 0, because the range
        // deletions switch to the shared empty vector instead. The slots are kept and the slack is
        // split so that both ends can grow again: 65 slots become 32 and 33.
        const PB_INT slack = v->fspace + v->bspace;
        if (slack == 64) {
            v->fspace = 32;
            v->bspace = 32;
        } else {
            v->fspace = slack / 2;
            v->bspace = slack - v->fspace;
        }
    }
}

/* Copy on write for the operations that change a vector in place. */
void makePrivate(pbVector **vec) { pb::makePrivate(vec, pbVectorCreateFrom); }

// With retain false the references already counted for the caller become the vector's own, so the
// caller must not release them.
void fill(pbObj **dest, Span span, bool retain)
{
    for (PB_INT i = 0; i < span.count; i++) {
        dest[i] = span.items[i];
        if (retain) pbObjRetain(dest[i]);
    }
}

/* The one insertion path: the items of a and then b go in at idx. A shared vector is rebuilt
   privately with room for the result; a private one opens room in place. With adopt the
   vector takes over the caller's references to the new items. */
void insertSpans(pbVector **vec, PB_INT idx, Span a, Span b, bool adopt = false)
{
    const PB_INT count = a.count + b.count;
    if (count == 0) return;
    pbVector *v = *vec;
    PB_ASSERT(PB_INT_ADD_OK( v->length, count ));
    // The old vector belongs to other holders too, so it is left as it is and its items are
    // retained a second time for the new one.
    if (isShared(v)) {
        pbVector *fresh = vectorFresh();
        // The fresh vector is empty, so one call makes room for the whole result, old items and
        // new, and nothing moves twice.
        pbObj **dest = pb___VectorMakeRoom(fresh, 0, v->length + count);
        fill(dest, {first(v), idx}, true);
        fill(dest + idx, a, !adopt);
        fill(dest + idx + a.count, b, !adopt);
        fill(dest + idx + count, {first(v) + idx, v->length - idx}, true);
        // This comes last because v, and perhaps a and b, are read until here, and dropping the
        // reference may free them.
        pb::replace(vec, fresh);
        return;
    }
    // Opening room can move or free the old slots, so a and b must not point into them. The
    // callers prevent that by holding an extra reference, which sends such a change to the shared
    // branch above.
    pbObj **dest = pb___VectorMakeRoom(v, idx, count);
    fill(dest, a, !adopt);
    fill(dest + a.count, b, !adopt);
}

/* Holds an extra reference to the vector while it is read as the source of its own change, so
   that the change goes to a copy and the source stays as it was. */
pb::Ref<pbVector> holdIfSelf(pbVector *v, bool self) { return self ? pb::retain(v) : pb::Ref<pbVector>(); }

// Tells whether a caller's array lies inside the vector's own slots, as it does when it came from
// pbVectorBacking. The addresses are compared as integers because ordering pointers into unrelated
// arrays has no defined result.
bool pointsInto(pbVector *v, pbObj *const *p)
{
    const auto begin = reinterpret_cast<uintptr_t>(v->items);
    const auto end = reinterpret_cast<uintptr_t>(v->items + v->fspace + v->length + v->bspace);
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= begin && at < end;
}

// idx may equal the length, which means an append.
void checkInsertIndex(pbVector **vec, PB_INT idx)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= (*vec)->length);
}

// The sum is checked for overflow before it is compared with the length. An empty range at the
// very end is allowed.
void checkRange(pbVector *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(offset >= 0);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= src->length);
}

void insertObjects(pbVector **vec, PB_INT idx, pbObj *const *src, PB_INT count)
{
    checkInsertIndex(vec, idx);
    PB_ASSERT(count >= 0);
    PB_ASSERT(src || count == 0);
    // Looks for the vector among its own new items. Such an item must end up as the old vector
    // inside a new one, since a vector that held a reference to itself could never be freed.
    bool self = false;
    for (PB_INT i = 1; i <= count; i++) {
        PB_ASSERT(src[i-1]);
        self = self || src[i - 1] == &(*vec)->obj;
    }
    if (count == 0) return;
    auto hold = holdIfSelf(*vec, self || pointsInto(*vec, src));
    insertSpans(vec, idx, {src, count}, {});
}

void insertInner(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count)
{
    checkInsertIndex(vec, idx);
    checkRange(src, offset, count);
    if (count == 0) return;
    // Lets a vector be inserted into itself: appending <a, b> to itself reads the held original
    // and gives <a, b, a, b>.
    auto hold = holdIfSelf(*vec, src == *vec);
    insertSpans(vec, idx, {first(src) + offset, count}, {});
}

// Inserts src without the given range. From <a, b, c, d, e> with offset 1 and count 2, the items
// a, d and e go in as two spans. A range covering the whole of src leaves nothing to insert.
void insertOuter(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count)
{
    checkInsertIndex(vec, idx);
    checkRange(src, offset, count);
    if (count == src->length) return;
    auto hold = holdIfSelf(*vec, src == *vec);
    insertSpans(vec, idx, {first(src), offset}, {first(src) + offset + count, src->length - offset - count});
}

void insertObj(pbVector **vec, PB_INT idx, pbObj *obj)
{
    checkInsertIndex(vec, idx);
    PB_ASSERT(obj);
    // Retaining first makes a vector inserted into itself count as shared.
    pbObjRetain(obj);
    insertSpans(vec, idx, {&obj, 1}, {}, true);
}

// Nothing is cleared in place: the caller's reference is exchanged for one to the shared empty
// vector. Other holders keep their items, and the last reference frees them through vectorFree.
void vectorSetEmpty(pbVector **vec)
{
    pb::replace(vec, pbVectorCreate());
}

/* A new private vector holding the items of a and then those of b, each retained. */
pbVector *createFromSpans(Span a, Span b)
{
    // Two empty spans give a private empty vector, unlike pbVectorCreate, which returns the shared
    // one.
    pbVector *v = vectorFresh();
    pbObj **dest = pb___VectorMakeRoom(v, 0, a.count + b.count);
    fill(dest, a, true);
    fill(dest + a.count, b, true);
    return v;
}

// Drops one reference for each item, then frees the array if it is a separate one. Inline slots go
// away with the object.
void vectorFree(pbObj *obj)
{
    pbVector *v = (pbVector *)obj;
    for (PB_INT i = 0; i < v->length; i++) pbObjRelease(first(v)[i]);
    if (!isInline(v)) {
        pbMemFree(v->items);
        v->items = v->inlineItems;
        pb___ObjDbgSetAllocationSize(&v->obj, 0);
    }
}

// Compares item by item and lets the first difference decide. If one vector begins with the whole
// of the other, the shorter comes first: <1, 2> sorts before <1, 2, 0>.
PB_INT vectorCompare(pbObj *objA, pbObj *objB)
{
    pbVector *a = (pbVector *)objA, *b = (pbVector *)objB;
    const PB_INT n = pbIntMin(a->length, b->length);
    for (PB_INT i = 0; i < n; i++) {
        PB_INT r = pbObjCompare(first(a)[i], first(b)[i]);
        if (r) return r;
    }
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

// Builds "<a, b>" from the items' own text forms; an empty vector gives "<>". Items that are
// vectors appear nested in the same form.
pbString *vectorToString(pbObj *obj)
{
    pbVector *v = (pbVector *)obj;
    auto result = pb::adopt(pbStringCreateFromCstr("<", 1));
    for (PB_INT i = 0; i < v->length; i++) {
        if (i) pbStringAppendCstr(result.ptr(), ", ", 2);
        auto item = pb::adopt(pbObjToString(first(v)[i]));
        pbStringAppend(result.ptr(), item.get());
    }
    pbStringAppendCstr(result.ptr(), ">", 1);
    return result.release();
}

// qsort passes pointers to slots, so each is read once to reach the object. The result is reduced
// to its sign because cutting a 64-bit value to int could turn 4294967296 into 0.
int qsortCompare(const void *a, const void *b)
{
    PB_INT r = pbObjCompare(*(pbObj *const *)a, *(pbObj *const *)b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// The box helpers return an owning temporary that lives until the end of the calling statement.
// The insertion retains the object for the vector, and the temporary then drops the creation
// reference.
pb::Ref<pbObj> boxNull() { return pb::adopt(&pbBoxedNullCreate()->obj); }
pb::Ref<pbObj> boxBool(PB_BOOL value) { return pb::adopt(&pbBoxedBoolCreate(value)->obj); }
pb::Ref<pbObj> boxInt(PB_INT value) { return pb::adopt(&pbBoxedIntCreate(value)->obj); }
pb::Ref<pbObj> boxReal(PB_REAL value) { return pb::adopt(&pbBoxedRealCreate(value)->obj); }

// Retains the caller's string so that the temporary's release balances out. The vector then stores
// that same string object, not a copy of its text.
pb::Ref<pbObj> stringItem(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pb::retain(&pbs->obj);
}

pb::Ref<pbObj> stringFromCstr(const char *cstr, PB_INT cstrLength)
{
    return pb::adopt(&pbStringCreateFromCstr(cstr, cstrLength)->obj);
}

pb::Ref<pbObj> stringFromWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    return pb::adopt(&pbStringCreateFromWcstr(wcstr, wcstrLength)->obj);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_VECTOR, pbVector, pbVector, vectorFree, vectorCompare, vectorToString);

extern "C" {

void pb___VectorStartup(void) { pb___VectorEmpty = vectorFresh(); }

// Resets the pointer after the release, so pbVectorCreate returns null from here on. References
// still held elsewhere keep the empty vector itself alive.
void pb___VectorShutdown(void)
{
    PB_ASSERT(pb___VectorEmpty);
    pbObjRelease(&pb___VectorEmpty->obj);
    pb___VectorEmpty = nullptr;
}

// Allocates nothing and returns null before start-up and after shutdown. The first insertion into
// the result swaps in a private vector, which is why the changing functions take a pbVector **.
pbVector *pbVectorCreate(void)
{
    if (!pb___VectorEmpty) return nullptr;
    return (pbVector *)pbObjRetain(&pb___VectorEmpty->obj);
}

// Copies the slots and retains the items, which both vectors then share. Copy on write uses this
// function to make the private vector.
pbVector *pbVectorCreateFrom(pbVector *src)
{
    PB_ASSERT(src);
    return createFromSpans({first(src), src->length}, {});
}

pbVector *pbVectorCreateFromInner(pbVector *src, PB_INT offset, PB_INT count)
{
    checkRange(src, offset, count);
    return createFromSpans({first(src) + offset, count}, {});
}

pbVector *pbVectorCreateFromLeading(pbVector *src, PB_INT count)
{
    return pbVectorCreateFromInner(src, 0, count);
}

// The count is checked here because it is subtracted first: the last 2 of 5 items become offset 3,
// count 2.
pbVector *pbVectorCreateFromTrailing(pbVector *src, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count <= src->length);
    return pbVectorCreateFromInner(src, src->length - count, count);
}

pbVector *pbVectorCreateFromOuter(pbVector *src, PB_INT offset, PB_INT count)
{
    checkRange(src, offset, count);
    return createFromSpans({first(src), offset}, {first(src) + offset + count, src->length - offset - count});
}

pbVector *pbVectorCreateFromObj(pbObj *obj)
{
    PB_ASSERT(obj);
    return createFromSpans({&obj, 1}, {});
}

// Takes over both the array and the references in it. The array must come from the pbMem
// allocator, since the vector later resizes or frees it with pbMem functions. With count 0 the
// shared empty vector is returned and src is not taken over.
pbVector *pbVectorCreateFromObjsUse(pbObj **src, PB_INT count)
{
    PB_ASSERT(count >= 0);
    if (count == 0) return pbVectorCreate();
    PB_ASSERT(src);
    for (PB_INT i = 0; i < count; i++) PB_ASSERT(src[i]);
    pbVector *v = pbVectorCreateObj();
    v->length = count;
    // fspace and bspace stay 0, so the first insertion has to enlarge the array.
    v->items = src;
    reportSize(v);
    return v;
}

pbVector *pbVectorCreateFromObjsCopy(pbObj *const *src, PB_INT count)
{
    PB_ASSERT(count >= 0);
    if (count == 0) return pbVectorCreate();
    PB_ASSERT(src);
    for (PB_INT i = 0; i < count; i++) PB_ASSERT(src[i]);
    // The slot array is copied but no item is retained, so the references in src pass to the
    // vector.
    pbObj **array = allocSlots(count);
    memcpy(array, src, (size_t)count * sizeof(pbObj *));
    return pbVectorCreateFromObjsUse(array, count);
}

PB_INT pbVectorLength(pbVector *vec)
{
    PB_ASSERT(vec);
    return vec->length;
}

// Lends the address of item 0 without a reference or a copy. The next change to the vector may
// move or free the slots, and writing through the pointer would also show in other holders of the
// vector.
pbObj **pbVectorBacking(pbVector *vec)
{
    PB_ASSERT(vec);
    return first(vec);
}

// The returned item carries a reference of its own, so the caller must release it, and it stays
// valid after the vector changes.
pbObj *pbVectorObjAt(pbVector *vec, PB_INT idx)
{
    PB_ASSERT(vec);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < vec->length);
    return pbObjRetain(first(vec)[idx]);
}

pbSort *pbVectorSortAt(pbVector *vec, PB_INT idx)
{
    PB_ASSERT(vec);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < vec->length);
    return pbObjSort(first(vec)[idx]);
}

// Sorts are compared by address. An empty vector gives true.
PB_BOOL pbVectorContainsOnly(pbVector *vec, pbSort *sort)
{
    PB_ASSERT(vec);
    PB_ASSERT(sort);
    for (PB_INT i = 0; i < vec->length; i++)
        if (pbObjSort(first(vec)[i]) != sort) return PB_FALSE;
    return PB_TRUE;
}

// Returns the first match or -1. Identity is tested before pbObjCompare, so the same object is
// found without calling its comparison; with byCompare false, an equal but distinct object does
// not match.
PB_INT pbVectorIndexOfObj(pbVector *vec, pbObj *obj, PB_BOOL byCompare)
{
    PB_ASSERT(vec);
    PB_ASSERT(obj);
    for (PB_INT i = 0; i < vec->length; i++) {
        pbObj *item = first(vec)[i];
        if (item == obj || (byCompare && pbObjCompare(item, obj) == 0)) return i;
    }
    return -1;
}

PB_BOOL pbVectorHasObj(pbVector *vec, pbObj *obj, PB_BOOL byCompare)
{
    return pbVectorIndexOfObj(vec, obj, byCompare) >= 0;
}

void pbVectorInsert(pbVector **vec, PB_INT idx, pbVector *src)
{
    PB_ASSERT(src);
    insertInner(vec, idx, src, 0, src->length);
}

void pbVectorPrepend(pbVector **vec, pbVector *src) { pbVectorInsert(vec, 0, src); }

// The pointers are checked here because the length is read before the shared checks in insertInner
// run. The other append functions do the same.
void pbVectorAppend(pbVector **vec, pbVector *src)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    pbVectorInsert(vec, (*vec)->length, src);
}

void pbVectorInsertInner(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count)
{
    insertInner(vec, idx, src, offset, count);
}

void pbVectorPrependInner(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count)
{
    insertInner(vec, 0, src, offset, count);
}

void pbVectorAppendInner(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    insertInner(vec, (*vec)->length, src, offset, count);
}

void pbVectorInsertLeading(pbVector **vec, PB_INT idx, pbVector *src, PB_INT count)
{
    insertInner(vec, idx, src, 0, count);
}

void pbVectorPrependLeading(pbVector **vec, pbVector *src, PB_INT count)
{
    insertInner(vec, 0, src, 0, count);
}

void pbVectorAppendLeading(pbVector **vec, pbVector *src, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    insertInner(vec, (*vec)->length, src, 0, count);
}

// The checks come before the subtraction, so the offset passed on cannot be negative.
void pbVectorInsertTrailing(pbVector **vec, PB_INT idx, pbVector *src, PB_INT count)
{
    PB_ASSERT(src);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count <= src->length);
    insertInner(vec, idx, src, src->length - count, count);
}

void pbVectorPrependTrailing(pbVector **vec, pbVector *src, PB_INT count)
{
    pbVectorInsertTrailing(vec, 0, src, count);
}

void pbVectorAppendTrailing(pbVector **vec, pbVector *src, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    pbVectorInsertTrailing(vec, (*vec)->length, src, count);
}

void pbVectorInsertOuter(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count)
{
    insertOuter(vec, idx, src, offset, count);
}

void pbVectorPrependOuter(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count)
{
    insertOuter(vec, 0, src, offset, count);
}

void pbVectorAppendOuter(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    insertOuter(vec, (*vec)->length, src, offset, count);
}

// The array stays the caller's and the vector retains the items for itself. src may even point
// into the vector's own slots.
void pbVectorInsertObjs(pbVector **vec, PB_INT idx, pbObj *const *src, PB_INT count)
{
    insertObjects(vec, idx, src, count);
}

void pbVectorPrependObjs(pbVector **vec, pbObj *const *src, PB_INT count)
{
    insertObjects(vec, 0, src, count);
}

void pbVectorAppendObjs(pbVector **vec, pbObj *const *src, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    insertObjects(vec, (*vec)->length, src, count);
}

void pbVectorInsertObj(pbVector **vec, PB_INT idx, pbObj *obj) { insertObj(vec, idx, obj); }

void pbVectorPrependObj(pbVector **vec, pbObj *obj) { insertObj(vec, 0, obj); }

void pbVectorAppendObj(pbVector **vec, pbObj *obj)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    insertObj(vec, (*vec)->length, obj);
}

void pbVectorPush(pbVector **vec, pbObj *obj) { pbVectorAppendObj(vec, obj); }

// Adds at the front; the counterpart that removes there is pbVectorUnshift.
void pbVectorShift(pbVector **vec, pbObj *obj) { insertObj(vec, 0, obj); }

// Hands over ownership: after the call the vector holds the references in src and the caller must
// not release them. The array itself is only read.
void pb___VectorPushNoRetain(pbVector **vec, pbObj *const *src, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT(count >= 0);
    PB_ASSERT(src || count == 0);
    for (PB_INT i = 1; i <= count; i++) PB_ASSERT(src[i-1]);
    // The caller's references are the new items'; a shared vector's copy retains only the old ones.
    insertSpans(vec, (*vec)->length, {src, count}, {}, true);
}

// Also accepts the two positions just outside the items: -1 prepends and the length appends.
void pbVectorSetObjAt(pbVector **vec, PB_INT idx, pbObj *obj)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT(idx >= -1);
    PB_ASSERT(idx <= (*vec)->length);
    PB_ASSERT(obj);
    if (idx == -1 || idx == (*vec)->length) {
        insertObj(vec, idx == -1 ? 0 : idx, obj);
        return;
    }
    // Retained before makePrivate, so storing a vector in itself makes it count as shared and the
    // change goes to a copy. It also keeps obj alive if it is the very item being replaced.
    pbObjRetain(obj);
    makePrivate(vec);
    // The slot takes over the reference just made, and the old item's reference is dropped.
    pb::replace(first(*vec) + idx, obj);
}

void pbVectorClear(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    vectorSetEmpty(vec);
}

void pbVectorDelInner(pbVector **vec, PB_INT offset, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    checkRange(*vec, offset, count);
    if (count == 0) return;
    // Handled before makePrivate, so emptying a shared vector does not first copy items that would
    // be thrown away.
    if (count == (*vec)->length) {
        vectorSetEmpty(vec);
        return;
    }
    makePrivate(vec);
    pbVector *v = *vec;
    for (PB_INT i = 0; i < count; i++) pbObjRelease(first(v)[offset + i]);
    // A removal at the front moves no items; it only turns their slots into front slack.
    if (offset == 0) {
        v->fspace += count;
    } else {
        // Closes the gap by moving the tail down. Removing offset 1, count 2 from <a, b, c, d, e>
        // brings d and e to index 1 and 2. For a removal at the end the tail is empty and nothing
        // moves.
        moveSlots(first(v) + offset, first(v) + offset + count, v->length - offset - count);
        v->bspace += count;
    }
    v->length -= count;
    pb___VectorCompact(v);
}

void pbVectorDelAt(pbVector **vec, PB_INT idx)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < (*vec)->length);
    pbVectorDelInner(vec, idx, 1);
}

void pbVectorDelLeading(pbVector **vec, PB_INT count) { pbVectorDelInner(vec, 0, count); }

void pbVectorDelTrailing(pbVector **vec, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count <= (*vec)->length);
    pbVectorDelInner(vec, (*vec)->length - count, count);
}

// Keeps the given range and removes everything around it.
void pbVectorDelOuter(pbVector **vec, PB_INT offset, PB_INT count)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    checkRange(*vec, offset, count);
    pbVector *v = *vec;
    if (offset == 0 && count == v->length) return;
    if (count == 0) {
        vectorSetEmpty(vec);
        return;
    }
    makePrivate(vec);
    // Read again, because makePrivate may have put another vector behind the caller's pointer.
    v = *vec;
    const PB_INT trailing = v->length - offset - count;
    for (PB_INT i = 0; i < offset; i++) pbObjRelease(first(v)[i]);
    for (PB_INT i = 0; i < trailing; i++) pbObjRelease(first(v)[offset + count + i]);
    // The kept items stay in their slots and only the limits around them move. With 10 items,
    // offset 2 and count 5, fspace grows by 2 and bspace by 3.
    v->fspace += offset;
    v->length = count;
    v->bspace += trailing;
    pb___VectorCompact(v);
}

// The slot's reference passes to the caller, who must release it, so there is no retain or release
// here. On a shared vector the private copy is made first, and the other holders keep the item.
pbObj *pbVectorPop(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT((*vec)->length);
    makePrivate(vec);
    pbVector *v = *vec;
    pbObj *obj = first(v)[v->length - 1];
    v->length--;
    v->bspace++;
    pb___VectorCompact(v);
    return obj;
}

// The same as pbVectorPop at the other end: the first slot becomes front slack and its reference
// goes to the caller.
pbObj *pbVectorUnshift(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT(pbVectorLength( *vec ));
    makePrivate(vec);
    pbVector *v = *vec;
    pbObj *obj = first(v)[0];
    v->fspace++;
    v->length--;
    pb___VectorCompact(v);
    return obj;
}

void pbVectorReverse(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    if ((*vec)->length < 2) return;
    makePrivate(vec);
    pbObj **items = first(*vec);
    const PB_INT n = (*vec)->length;
    // Swaps pairs from the outside in. With 5 items there are two swaps and the middle one stays.
    for (PB_INT i = 0; i < n / 2; i++) {
        pbObj *t = items[i];
        items[i] = items[n - 1 - i];
        items[n - 1 - i] = t;
    }
}

void pbVectorStringize(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    if ((*vec)->length == 0) return;
    makePrivate(vec);
    pbObj **items = first(*vec);
    for (PB_INT i = 0; i < (*vec)->length; i++) {
        // The text is made before the old item is released, and the slot takes over the new
        // string's reference.
        pb::replace(&items[i], &pbObjToString(items[i])->obj);
    }
}

void pbVectorShuffle(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    auto result = pb::adopt(pbVectorCreate());
    while ((*vec)->length > 0) {
        // Both limits are included, so the drawn index is valid while the vector has items.
        const PB_INT idx = pbRandomNonNegativeIntRange(0, (*vec)->length - 1);
        // Holds the item across its removal, which would otherwise drop what may be its last
        // reference. The loop drains the vector into result, which then replaces it.
        auto item = pb::adopt(pbVectorObjAt(*vec, idx));
        pbVectorDelAt(vec, idx);
        pbVectorAppendObj(result.ptr(), item.obj());
    }
    pb::replace(vec, result.release());
}

// The order is that of pbObjCompare. qsort promises no order among equal items, so those may
// change places.
void pbVectorQsort(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    PB_ASSERT(PB_INT_TO_SIZET_CONV_OK( (*vec)->length ));
    if ((*vec)->length < 2) return;
    makePrivate(vec);
    // qsort writes to the slots directly, which is allowed because makePrivate ran before. The
    // references move along with the pointers, so no counts change.
    qsort(first(*vec), (size_t)(*vec)->length, sizeof(pbObj *), qsortCompare);
}

// The temporary box outlives the call, and the vector has its own reference by then. The null,
// bool, int, real and string variants below follow this pattern.
void pbVectorSetNullAt(pbVector **vec, PB_INT idx) { pbVectorSetObjAt(vec, idx, boxNull().obj()); }
void pbVectorInsertNull(pbVector **vec, PB_INT idx) { insertObj(vec, idx, boxNull().obj()); }
void pbVectorPrependNull(pbVector **vec) { insertObj(vec, 0, boxNull().obj()); }
void pbVectorAppendNull(pbVector **vec) { pbVectorAppendObj(vec, boxNull().obj()); }
void pbVectorSetBoolAt(pbVector **vec, PB_INT idx, PB_BOOL value)
{
    pbVectorSetObjAt(vec, idx, boxBool(value).obj());
}
void pbVectorInsertBool(pbVector **vec, PB_INT idx, PB_BOOL value)
{
    insertObj(vec, idx, boxBool(value).obj());
}
void pbVectorPrependBool(pbVector **vec, PB_BOOL value) { insertObj(vec, 0, boxBool(value).obj()); }
void pbVectorAppendBool(pbVector **vec, PB_BOOL value) { pbVectorAppendObj(vec, boxBool(value).obj()); }
void pbVectorSetIntAt(pbVector **vec, PB_INT idx, PB_INT value)
{
    pbVectorSetObjAt(vec, idx, boxInt(value).obj());
}
void pbVectorInsertInt(pbVector **vec, PB_INT idx, PB_INT value) { insertObj(vec, idx, boxInt(value).obj()); }
void pbVectorPrependInt(pbVector **vec, PB_INT value) { insertObj(vec, 0, boxInt(value).obj()); }
void pbVectorAppendInt(pbVector **vec, PB_INT value) { pbVectorAppendObj(vec, boxInt(value).obj()); }
void pbVectorSetRealAt(pbVector **vec, PB_INT idx, PB_REAL value)
{
    pbVectorSetObjAt(vec, idx, boxReal(value).obj());
}
void pbVectorInsertReal(pbVector **vec, PB_INT idx, PB_REAL value)
{
    insertObj(vec, idx, boxReal(value).obj());
}
void pbVectorPrependReal(pbVector **vec, PB_REAL value) { insertObj(vec, 0, boxReal(value).obj()); }
void pbVectorAppendReal(pbVector **vec, PB_REAL value) { pbVectorAppendObj(vec, boxReal(value).obj()); }
// Accepts -1 and the length as pbVectorSetObjAt does; so do the other setters of this family.
void pbVectorSetStringAt(pbVector **vec, PB_INT idx, pbString *pbs)
{
    pbVectorSetObjAt(vec, idx, stringItem(pbs).obj());
}
void pbVectorInsertString(pbVector **vec, PB_INT idx, pbString *pbs)
{
    insertObj(vec, idx, stringItem(pbs).obj());
}
void pbVectorPrependString(pbVector **vec, pbString *pbs) { insertObj(vec, 0, stringItem(pbs).obj()); }
void pbVectorAppendString(pbVector **vec, pbString *pbs) { pbVectorAppendObj(vec, stringItem(pbs).obj()); }
// The text becomes a new string object first, so the vector does not depend on cstr after the
// call.
void pbVectorSetStringCstrAt(pbVector **vec, PB_INT idx, const char *cstr, PB_INT cstrLength)
{
    pbVectorSetObjAt(vec, idx, stringFromCstr(cstr, cstrLength).obj());
}
void pbVectorInsertStringCstr(pbVector **vec, PB_INT idx, const char *cstr, PB_INT cstrLength)
{
    insertObj(vec, idx, stringFromCstr(cstr, cstrLength).obj());
}
void pbVectorPrependStringCstr(pbVector **vec, const char *cstr, PB_INT cstrLength)
{
    insertObj(vec, 0, stringFromCstr(cstr, cstrLength).obj());
}
void pbVectorAppendStringCstr(pbVector **vec, const char *cstr, PB_INT cstrLength)
{
    pbVectorAppendObj(vec, stringFromCstr(cstr, cstrLength).obj());
}
void pbVectorSetStringWcstrAt(pbVector **vec, PB_INT idx, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    pbVectorSetObjAt(vec, idx, stringFromWcstr(wcstr, wcstrLength).obj());
}
void pbVectorInsertStringWcstr(pbVector **vec, PB_INT idx, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    insertObj(vec, idx, stringFromWcstr(wcstr, wcstrLength).obj());
}
void pbVectorPrependStringWcstr(pbVector **vec, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    insertObj(vec, 0, stringFromWcstr(wcstr, wcstrLength).obj());
}
void pbVectorAppendStringWcstr(pbVector **vec, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    pbVectorAppendObj(vec, stringFromWcstr(wcstr, wcstrLength).obj());
}
// The arguments after format are turned into one string, which is finished before the vector is
// touched. item drops its reference on return, and the vector keeps its own.
void pbVectorSetStringFormatAt(pbVector **vec, PB_INT idx, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    auto item = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    pbVectorSetObjAt(vec, idx, item.obj());
}

void pbVectorInsertStringFormat(pbVector **vec, PB_INT idx, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    auto item = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    insertObj(vec, idx, item.obj());
}

void pbVectorPrependStringFormat(pbVector **vec, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    auto item = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    insertObj(vec, 0, item.obj());
}

void pbVectorAppendStringFormat(pbVector **vec, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    auto item = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    pbVectorAppendObj(vec, item.obj());
}

// formatLength is the last named parameter, so va_start begins after it: a caller passes the
// length first and then the values to format.
void pbVectorSetStringFormatCstrAt(pbVector **vec, PB_INT idx, const char *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    va_end(args);
    pbVectorSetObjAt(vec, idx, item.obj());
}

void pbVectorInsertStringFormatCstr(pbVector **vec, PB_INT idx, const char *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    va_end(args);
    insertObj(vec, idx, item.obj());
}

void pbVectorPrependStringFormatCstr(pbVector **vec, const char *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    va_end(args);
    insertObj(vec, 0, item.obj());
}

void pbVectorAppendStringFormatCstr(pbVector **vec, const char *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    va_end(args);
    pbVectorAppendObj(vec, item.obj());
}

// The wide-character forms differ from the ones above only in how the format text is given.
void pbVectorSetStringFormatWcstrAt(pbVector **vec, PB_INT idx, const PB_CHAR *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    va_end(args);
    pbVectorSetObjAt(vec, idx, item.obj());
}

void pbVectorInsertStringFormatWcstr(pbVector **vec, PB_INT idx, const PB_CHAR *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    va_end(args);
    insertObj(vec, idx, item.obj());
}

void pbVectorPrependStringFormatWcstr(pbVector **vec, const PB_CHAR *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    va_end(args);
    insertObj(vec, 0, item.obj());
}

void pbVectorAppendStringFormatWcstr(pbVector **vec, const PB_CHAR *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto item = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    va_end(args);
    pbVectorAppendObj(vec, item.obj());
}


}  // extern "C"

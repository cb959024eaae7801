/* Tag rewrites: one dictionary from tag to operation, so every tag has at most one operation and
   their order cannot change the result. */
#include "pb/tag/pb_tag_rewrite.h"
#include "pb/tag/pb_tag_rewrite_operation_private.h"
#include "pb/tag/pb_tag_rewrite_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Describes a change to a tag set as a clear flag plus a dictionary of operations keyed by tag,
// and applies it. Applying starts from the empty set or from the input and then sets or deletes
// the tag of each operation in turn. Editors make the caller's rewrite private before they touch
// the flag or the dictionary, and a copy shares the dictionary with its source at first. Storing
// and restoring carry the flag and the operations, and restoring inserts through the same helper
// as the editors.
void rewriteFree(pbObj *obj)
{
    auto *rw = (pbTagRewrite *)obj;
    if (rw->operations) pbDictRelease(rw->operations);
}

// Rewrites that do not clear sort before those that do; the operations decide only when the flags
// agree.
PB_INT rewriteCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (pbTagRewrite *)objA;
    auto *b = (pbTagRewrite *)objB;
    if (!a->clear != !b->clear) return a->clear ? 1 : -1;
    return pbObjCompare(pbDictObj(a->operations), pbDictObj(b->operations));
}

void makePrivate(pbTagRewrite **rw) { pb::makePrivate(rw, pbTagRewriteCreateFrom); }

// Uses the operation's own tag as key, which is what limits a tag to one operation. The caller
// must already hold an unshared rewrite, because this changes the dictionary field directly.
void setOperation(pbTagRewrite **rw, pb___TagRewriteOperation *op)
{
    pbDictSetStringKey(&(*rw)->operations, op->tag, pbTagRewriteOperationObj(op));
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_TAG_REWRITE, pbTagRewrite, pbTagRewrite, rewriteFree, rewriteCompare, nullptr);

extern "C" {

pbTagRewrite *pbTagRewriteCreate(void)
{
    pbTagRewrite *rw = pbTagRewriteCreateObj();
    // Only the dictionary is set here; the clear flag relies on a new object starting with false.
    rw->operations = pbDictCreate();
    return rw;
}

pbTagRewrite *pbTagRewriteCreateFrom(pbTagRewrite *source)
{
    PB_ASSERT(source);
    pbTagRewrite *rw = pbTagRewriteCreateObj();
    rw->clear = source->clear;
    // Shares the dictionary instead of copying its entries, relying on the dictionary editors to
    // separate a shared one before they change it.
    rw->operations = pbDictRetain(source->operations);
    return rw;
}

PB_BOOL pbTagRewriteClear(pbTagRewrite *rw)
{
    PB_ASSERT(rw);
    return rw->clear;
}

void pbTagRewriteSetClear(pbTagRewrite **rw, PB_BOOL clear)
{
    PB_ASSERT(rw);
    PB_ASSERT(*rw);
    makePrivate(rw);
    (*rw)->clear = clear ? PB_TRUE : PB_FALSE;
}

PB_INT pbTagRewriteOperationsLength(pbTagRewrite *rw)
{
    PB_ASSERT(rw);
    return pbDictLength(rw->operations);
}

// Positions follow the dictionary's order and can shift after an edit. The caller releases the
// returned operation.
pb___TagRewriteOperation *pbTagRewriteOperationAt(pbTagRewrite *rw, PB_INT idx)
{
    PB_ASSERT(rw);
    PB_ASSERT(idx >= 0 && idx < pbDictLength( rw->operations ));
    return pbTagRewriteOperationFrom(pbDictValueAt(rw->operations, idx));
}

pbVector *pbTagRewriteOperationsVector(pbTagRewrite *rw)
{
    PB_ASSERT(rw);
    return pbDictValuesVector(rw->operations);
}

pb___TagRewriteOperation *pbTagRewriteOperation(pbTagRewrite *rw, pbString *tag)
{
    PB_ASSERT(rw);
    PB_ASSERT(pbTagOk( tag ));
    return pbTagRewriteOperationFrom(pbDictStringKey(rw->operations, tag));
}

PB_BOOL pbTagRewriteHasOperation(pbTagRewrite *rw, pbString *tag)
{
    PB_ASSERT(rw);
    PB_ASSERT(pbTagOk( tag ));
    return pbDictHasStringKey(rw->operations, tag);
}

void pbTagRewriteSetOperation(pbTagRewrite **rw, pb___TagRewriteOperation *op)
{
    PB_ASSERT(rw);
    PB_ASSERT(*rw);
    PB_ASSERT(op);
    makePrivate(rw);
    setOperation(rw, op);
}

void pbTagRewriteDelOperation(pbTagRewrite **rw, pbString *tag)
{
    PB_ASSERT(rw);
    PB_ASSERT(*rw);
    PB_ASSERT(pbTagOk( tag ));
    // Nothing to delete means no private copy is made and the caller's pointer stays as it is.
    if (!pbDictHasStringKey((*rw)->operations, tag)) return;
    makePrivate(rw);
    pbDictDelStringKey(&(*rw)->operations, tag);
}

void pbTagRewriteDelOperationAt(pbTagRewrite **rw, PB_INT idx)
{
    PB_ASSERT(rw);
    PB_ASSERT(*rw);
    PB_ASSERT(idx >= 0 && idx < pbDictLength( (*rw)->operations ));
    makePrivate(rw);
    pbDictDelAt(&(*rw)->operations, idx);
}

void pbTagRewriteClearOperations(pbTagRewrite **rw)
{
    PB_ASSERT(rw);
    PB_ASSERT(*rw);
    // Checked before makePrivate so that clearing an empty rewrite does not copy a shared object.
    if (pbDictLength((*rw)->operations) == 0) return;
    makePrivate(rw);
    pbDictClear(&(*rw)->operations);
}

void pbTagRewriteSetOperationsVector(pbTagRewrite **rw, pbVector *vec)
{
    PB_ASSERT(rw);
    PB_ASSERT(*rw);
    PB_ASSERT(vec);
    // The loop below casts the elements without looking at them, so a vector holding another sort
    // must be stopped here.
    PB_ASSERT(pbVectorContainsOnly( vec, pbTagRewriteOperationSort() ));
    makePrivate(rw);
    pbDictClear(&(*rw)->operations);
    const PB_INT length = pbVectorLength(vec);
    for (PB_INT i = 0; i < length; i++) setOperation(rw, (pb___TagRewriteOperation *)pbVectorBacking(vec)[i]);
}

// With clear set, ts holding a and b, and the operations passthrough a and set c, the result is a
// and c: b is dropped because no operation mentions it. Without clear the same rewrite gives a, b
// and c.
pbTagSet *pbTagRewriteApply(pbTagRewrite *rw, pbTagSet *ts)
{
    PB_ASSERT(rw);
    PB_ASSERT(ts);
    // Without clear the result begins as ts itself with one more reference, and the tag editors
    // receive the address of result so that they can separate it from ts. If there are no
    // operations, the caller gets ts back as the same object.
    auto result = rw->clear ? pb::adopt(pbTagSetCreate()) : pb::retain(ts);
    const PB_INT length = pbDictLength(rw->operations);
    for (PB_INT i = 0; i < length; i++) {
        // Borrowed from the dictionary, which rw keeps alive during the loop, so it is not
        // released here.
        auto *op = (pb___TagRewriteOperation *)rw->operations->items[i].val;
        // A set operation makes the tag present whatever ts holds; a type that is neither set nor
        // passthrough leaves this false, so the tag is deleted.
        bool present = op->type == PB_TAG_REWRITE_OPERATION_TYPE_SET;
        // Asks ts and not result, because after a clear the result starts empty and would have
        // lost the tag.
        if (op->type == PB_TAG_REWRITE_OPERATION_TYPE_PASSTHROUGH) present = pbTagSetHasTag(ts, op->tag);
        if (present)
            pbTagSetSetTag(result.ptr(), op->tag);
        else
            pbTagSetDelTag(result.ptr(), op->tag);
    }
    return result.release();
}

pbStore *pbTagRewriteStore(pbTagRewrite *rw)
{
    PB_ASSERT(rw);
    auto array = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbDictLength(rw->operations);
    for (PB_INT i = 0; i < length; i++) {
        auto *op = (pb___TagRewriteOperation *)rw->operations->items[i].val;
        auto sub = pb::adopt(pbTagRewriteOperationStore(op));
        pbStoreAppendStore(array.ptr(), sub.get());
    }
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(store.ptr(), "clear", -1, rw->clear);
    // Written after the array has been filled, and also when it is empty.
    pbStoreSetStoreCstr(store.ptr(), "operations", -1, array.get());
    return store.release();
}

pbTagRewrite *pbTagRewriteRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto rw = pb::adopt(pbTagRewriteCreate());
    PB_BOOL clear = PB_FALSE;
    // The rewrite is new and unshared, so the flag is written directly. Reading it before the
    // operations means that a store without "operations" still keeps its flag.
    if (pbStoreValueBoolCstr(store, &clear, "clear", -1)) rw->clear = clear ? PB_TRUE : PB_FALSE;
    auto array = pb::adopt(pbStoreStoreCstr(store, "operations", -1));
    if (!array) return rw.release();
    const PB_INT length = pbStoreLength(array.get());
    for (PB_INT i = 0; i < length; i++) {
        auto sub = pb::adopt(pbStoreStoreAt(array.get(), i));
        if (!sub) continue;
        auto op = pb::adopt(pbTagRewriteOperationTryRestore(sub.get()));
        // An operation that did not restore is passed over and the rest still load; when two carry
        // the same tag, the later one replaces the earlier.
        if (op) setOperation(rw.ptr(), op.get());
    }
    return rw.release();
}

}  // extern "C"

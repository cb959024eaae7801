/* Tag rewrite operations: fields, store form and the order by type, then tag. */
#include "pb/tag/pb_tag_rewrite_operation.h"
#include "pb/tag/pb_tag_rewrite_operation_private.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/tag/pb_tag_set.h"

namespace {

// Implements a reference-counted pair of operation type and tag. Creation and both setters assert
// a type in 0..2 and a valid tag, so a finished object holds a usable pair and owns one reference
// to its tag. Setters pass through makePrivate before writing, which leaves other holders of a
// shared operation unaffected. The store form goes out as two strings and comes back through the
// same create function.
void operationFree(pbObj *obj)
{
    auto *op = (pb___TagRewriteOperation *)obj;
    if (op->tag) pbStringRelease(op->tag);
}

// The type number decides first: an operation of type 0 sorts before one of type 1 whatever their
// tags, and tags are compared only within one type.
PB_INT operationCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (pb___TagRewriteOperation *)objA;
    auto *b = (pb___TagRewriteOperation *)objB;
    if (a->type != b->type) return a->type < b->type ? -1 : 1;
    return pbStringCompare(a->tag, b->tag);
}

void makePrivate(pb___TagRewriteOperation **op) { pb::makePrivate(op, pbTagRewriteOperationCreateFrom); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_TAG_REWRITE_OPERATION, pbTagRewriteOperation, pb___TagRewriteOperation, operationFree,
               operationCompare, nullptr);

extern "C" {

pb___TagRewriteOperation *pbTagRewriteOperationCreate(PB_INT type, pbString *tag)
{
    PB_ASSERT(PB_TAG_REWRITE_OPERATION_TYPE_OK( type ));
    PB_ASSERT(pbTagOk( tag ));
    pb___TagRewriteOperation *op = pbTagRewriteOperationCreateObj();
    op->type = type;
    op->tag = pbStringRetain(tag);
    return op;
}

// Copy step used by makePrivate. The tag string is shared by taking another reference, not
// duplicated.
pb___TagRewriteOperation *pbTagRewriteOperationCreateFrom(pb___TagRewriteOperation *source)
{
    PB_ASSERT(source);
    pb___TagRewriteOperation *op = pbTagRewriteOperationCreateObj();
    op->type = source->type;
    op->tag = pbStringRetain(source->tag);
    return op;
}

PB_INT pbTagRewriteOperationType(pb___TagRewriteOperation *op)
{
    PB_ASSERT(op);
    return op->type;
}

void pbTagRewriteOperationSetType(pb___TagRewriteOperation **op, PB_INT type)
{
    PB_ASSERT(op);
    PB_ASSERT(*op);
    PB_ASSERT(PB_TAG_REWRITE_OPERATION_TYPE_OK( type ));
    // May put a different object into *op, so the field is written through *op afterwards and not
    // through a pointer read earlier.
    makePrivate(op);
    (*op)->type = type;
}

// The caller gets its own reference and must release it.
pbString *pbTagRewriteOperationTag(pb___TagRewriteOperation *op)
{
    PB_ASSERT(op);
    return pbStringRetain(op->tag);
}

void pbTagRewriteOperationSetTag(pb___TagRewriteOperation **op, pbString *tag)
{
    PB_ASSERT(op);
    PB_ASSERT(*op);
    PB_ASSERT(pbTagOk( tag ));
    makePrivate(op);
    // The new reference is taken before the field is replaced, so passing the string the operation
    // already holds works.
    pb::replace(&(*op)->tag, pbStringRetain(tag));
}

pbStore *pbTagRewriteOperationStore(pb___TagRewriteOperation *op)
{
    PB_ASSERT(op);
    auto store = pb::adopt(pbStoreCreate());
    auto type = pb::adopt(pbTagRewriteOperationTypeToString(op->type));
    pbStoreSetValueCstr(store.ptr(), "type", -1, type.get());
    pbStoreSetValueCstr(store.ptr(), "tag", -1, op->tag);
    return store.release();
}

pb___TagRewriteOperation *pbTagRewriteOperationTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto typeName = pb::adopt(pbStoreValueCstr(store, "type", -1));
    if (!typeName) return nullptr;
    const PB_INT type = pbTagRewriteOperationTypeFromString(typeName.get());
    // An unknown name arrives here as -1 and fails the range test.
    if (!PB_TAG_REWRITE_OPERATION_TYPE_OK( type )) return nullptr;
    auto tag = pb::adopt(pbStoreValueCstr(store, "tag", -1));
    // Tested here because the create function asserts the same rule: bad stored data must give
    // null, not an abort. The null test comes first since pbTagOk asserts its argument.
    if (!tag || !pbTagOk(tag.get())) return nullptr;
    return pbTagRewriteOperationCreate(type, tag.get());
}

}  // extern "C"

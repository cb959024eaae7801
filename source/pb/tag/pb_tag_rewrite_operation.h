/* Tag rewrite operations: one operation type applied to one tag. A value: editors take the
   address of the caller's variable and first make a shared operation private. Persisted as a
   store with "type" (the type's name) and "tag". */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "pb/tag/pb_tag_rewrite_operation_type.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;

typedef struct pb___TagRewriteOperation pb___TagRewriteOperation;

pb___TagRewriteOperation *pbTagRewriteOperationCreate(PB_INT type, pbString *tag);
pb___TagRewriteOperation *pbTagRewriteOperationCreateFrom(pb___TagRewriteOperation *source);

PB_INT pbTagRewriteOperationType(pb___TagRewriteOperation *op);
void pbTagRewriteOperationSetType(pb___TagRewriteOperation **op, PB_INT type);
pbString *pbTagRewriteOperationTag(pb___TagRewriteOperation *op);
void pbTagRewriteOperationSetTag(pb___TagRewriteOperation **op, pbString *tag);

pbStore *pbTagRewriteOperationStore(pb___TagRewriteOperation *op);
/* Null unless the store names a type and holds a valid tag. */
pb___TagRewriteOperation *pbTagRewriteOperationTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TAG_REWRITE_OPERATION, pbTagRewriteOperation, pb___TagRewriteOperation);

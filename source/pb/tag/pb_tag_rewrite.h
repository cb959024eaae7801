/* Tag rewrites: turn one tag set into another by at most one operation per tag, optionally
   starting from the empty set (clear). A value: editors take the address of the caller's variable
   and first make a shared rewrite private. Persisted as a store with "clear" (boolean) and
   "operations", a managed array of the operations' stores, present also when empty. */
#pragma once

#include "pb/tag/pb_tag_rewrite_operation.h"
#include "pb/tag/pb_tag_set.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbVector pbVector;

typedef struct pbTagRewrite pbTagRewrite;

/* Clear false, no operations. */
pbTagRewrite *pbTagRewriteCreate(void);
pbTagRewrite *pbTagRewriteCreateFrom(pbTagRewrite *source);

PB_BOOL pbTagRewriteClear(pbTagRewrite *rw);
void pbTagRewriteSetClear(pbTagRewrite **rw, PB_BOOL clear);

PB_INT pbTagRewriteOperationsLength(pbTagRewrite *rw);
pb___TagRewriteOperation *pbTagRewriteOperationAt(pbTagRewrite *rw, PB_INT idx);
pbVector *pbTagRewriteOperationsVector(pbTagRewrite *rw);
/* The tag's operation, or null. */
pb___TagRewriteOperation *pbTagRewriteOperation(pbTagRewrite *rw, pbString *tag);
PB_BOOL pbTagRewriteHasOperation(pbTagRewrite *rw, pbString *tag);
/* Stores the operation under its tag, replacing one of the same tag. */
void pbTagRewriteSetOperation(pbTagRewrite **rw, pb___TagRewriteOperation *op);
void pbTagRewriteDelOperation(pbTagRewrite **rw, pbString *tag);
void pbTagRewriteDelOperationAt(pbTagRewrite **rw, PB_INT idx);
/* Removes every operation; the clear flag stays. */
void pbTagRewriteClearOperations(pbTagRewrite **rw);
/* Replaces the operations by the vector's, in order (a later one wins for its tag). */
void pbTagRewriteSetOperationsVector(pbTagRewrite **rw, pbVector *vec);

/* A new set: the empty set (clear) or ts, then each operation; ts is not changed. */
pbTagSet *pbTagRewriteApply(pbTagRewrite *rw, pbTagSet *ts);

pbStore *pbTagRewriteStore(pbTagRewrite *rw);
/* Never fails: unreadable "clear" keeps false, operations that do not restore are skipped. */
pbTagRewrite *pbTagRewriteRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TAG_REWRITE, pbTagRewrite, pbTagRewrite);

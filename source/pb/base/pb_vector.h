/* Vectors: the ordered list of objects, a value with copy on write. Small vectors keep their
   items inside the object; slack at both ends keeps work at either end cheap. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

#define PB_VECTOR_FSPACE 32
#define PB_VECTOR_BSPACE 32

struct pbVector {
    pbObj obj;
    PB_INT length;
    PB_INT fspace;
    PB_INT bspace;
    pbObj **items;
    pbObj *inlineItems[64];
};

/* Creation. */
pbVector *pbVectorCreate(void);
pbVector *pbVectorCreateFrom(pbVector *src);
pbVector *pbVectorCreateFromInner(pbVector *src, PB_INT offset, PB_INT count);
pbVector *pbVectorCreateFromLeading(pbVector *src, PB_INT count);
pbVector *pbVectorCreateFromTrailing(pbVector *src, PB_INT count);
pbVector *pbVectorCreateFromOuter(pbVector *src, PB_INT offset, PB_INT count);
pbVector *pbVectorCreateFromObj(pbObj *obj);
pbVector *pbVectorCreateFromObjsUse(pbObj **src, PB_INT count);
pbVector *pbVectorCreateFromObjsCopy(pbObj *const *src, PB_INT count);

/* Queries. */
PB_INT pbVectorLength(pbVector *vec);
pbObj **pbVectorBacking(pbVector *vec);
pbObj *pbVectorObjAt(pbVector *vec, PB_INT idx);
pbSort *pbVectorSortAt(pbVector *vec, PB_INT idx);
PB_BOOL pbVectorContainsOnly(pbVector *vec, pbSort *sort);
PB_INT pbVectorIndexOfObj(pbVector *vec, pbObj *obj, PB_BOOL byCompare);
PB_BOOL pbVectorHasObj(pbVector *vec, pbObj *obj, PB_BOOL byCompare);

/* Insertion of ranges of another vector (src may be the vector itself). */
void pbVectorInsert(pbVector **vec, PB_INT idx, pbVector *src);
void pbVectorPrepend(pbVector **vec, pbVector *src);
void pbVectorAppend(pbVector **vec, pbVector *src);
void pbVectorInsertInner(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorPrependInner(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorAppendInner(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorInsertLeading(pbVector **vec, PB_INT idx, pbVector *src, PB_INT count);
void pbVectorPrependLeading(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorAppendLeading(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorInsertTrailing(pbVector **vec, PB_INT idx, pbVector *src, PB_INT count);
void pbVectorPrependTrailing(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorAppendTrailing(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorInsertOuter(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorPrependOuter(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorAppendOuter(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);

/* Insertion of objects. */
void pbVectorInsertObjs(pbVector **vec, PB_INT idx, pbObj *const *src, PB_INT count);
void pbVectorPrependObjs(pbVector **vec, pbObj *const *src, PB_INT count);
void pbVectorAppendObjs(pbVector **vec, pbObj *const *src, PB_INT count);
void pbVectorInsertObj(pbVector **vec, PB_INT idx, pbObj *obj);
void pbVectorPrependObj(pbVector **vec, pbObj *obj);
void pbVectorAppendObj(pbVector **vec, pbObj *obj);
void pbVectorPush(pbVector **vec, pbObj *obj);
void pbVectorShift(pbVector **vec, pbObj *obj);
void pb___VectorPushNoRetain(pbVector **vec, pbObj *const *src, PB_INT count);
void pbVectorSetObjAt(pbVector **vec, PB_INT idx, pbObj *obj);

/* Removal. */
void pbVectorClear(pbVector **vec);
void pbVectorDelInner(pbVector **vec, PB_INT offset, PB_INT count);
void pbVectorDelAt(pbVector **vec, PB_INT idx);
void pbVectorDelLeading(pbVector **vec, PB_INT count);
void pbVectorDelTrailing(pbVector **vec, PB_INT count);
void pbVectorDelOuter(pbVector **vec, PB_INT offset, PB_INT count);
pbObj *pbVectorPop(pbVector **vec);
pbObj *pbVectorUnshift(pbVector **vec);

/* Whole-vector operations. */
void pbVectorReverse(pbVector **vec);
void pbVectorStringize(pbVector **vec);
void pbVectorShuffle(pbVector **vec);
void pbVectorQsort(pbVector **vec);

void pb___VectorStartup(void);
void pb___VectorShutdown(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_VECTOR, pbVector, pbVector)

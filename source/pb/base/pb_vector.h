/* Vectors: the ordered list of objects, with copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

struct pbVector {
    pbObj obj;
    PB_INT length;
    PB_INT fspace;
    PB_INT bspace;
    pbObj **items;
    pbObj *inlineItems[64];
};

pbVector *pbVectorCreate(void);
PB_INT pbVectorLength(pbVector *vec);
pbObj *pbVectorObjAt(pbVector *vec, PB_INT idx);
void pbVectorAppendObj(pbVector **vec, pbObj *obj);

void pb___VectorStartup(void);
void pb___VectorShutdown(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_VECTOR, pbVector, pbVector)

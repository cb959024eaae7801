/* Vectors (first cut: plain heap storage; the full representation replaces it). */
#include "pb/base/pb_vector.h"

#include "pb/sys/pb_mem.h"

namespace {

void vectorFree(pbObj *obj)
{
    pbVector *v = (pbVector *)obj;
    for (PB_INT i = 0; i < v->length; i++) pbObjRelease(v->items[v->fspace + i]);
    if (v->items != v->inlineItems) pbMemFree(v->items);
}

pbVector *vectorNew(PB_INT capacity)
{
    pbVector *v = (pbVector *)pb___ObjCreate(sizeof(pbVector), &pb___sort_PB_VECTOR);
    v->length = 0;
    v->fspace = 0;
    if (capacity <= 64) {
        v->items = v->inlineItems;
        v->bspace = 64;
    } else {
        v->items = (pbObj **)pbMemAllocN(capacity, sizeof(pbObj *));
        v->bspace = capacity;
    }
    return v;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_VECTOR, pbVector, pbVector, vectorFree, nullptr, nullptr)

extern "C" {

void pb___VectorStartup(void) {}
void pb___VectorShutdown(void) {}

pbVector *pbVectorCreate(void) { return vectorNew(0); }

PB_INT pbVectorLength(pbVector *vec)
{
    PB_ASSERT(vec);
    return vec->length;
}

pbObj *pbVectorObjAt(pbVector *vec, PB_INT idx)
{
    PB_ASSERT(vec);
    PB_ASSERT(idx >= 0 && idx < vec->length);
    return pbObjRetain(vec->items[vec->fspace + idx]);
}

void pbVectorAppendObj(pbVector **vec, pbObj *obj)
{
    PB_ASSERT(vec && *vec);
    PB_ASSERT(obj);
    pbVector *v = *vec;
    pbObjRetain(obj);
    if (PB___RETAIN_COUNT_VALUE(v->obj.retainCount) > 1 || v->bspace == 0) {
        pbVector *n = vectorNew(v->length * 2 + 16);
        for (PB_INT i = 0; i < v->length; i++) n->items[i] = pbObjRetain(v->items[v->fspace + i]);
        n->length = v->length;
        n->bspace -= v->length;
        pbObjRelease(&v->obj);
        *vec = v = n;
    }
    v->items[v->fspace + v->length++] = obj;
    v->bspace--;
}

}  // extern "C"

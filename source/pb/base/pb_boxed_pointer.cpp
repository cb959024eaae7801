/* Boxed pointers: ordered by address as an unsigned number; freeing calls the free function once. */
#include "pb/base/pb_boxed_pointer_private.h"

namespace {

void boxedPointerFree(pbObj *obj)
{
    auto *boxed = (pb___BoxedPointer *)obj;
    // A null free function leaves the address to its owner. A null address is still passed on when
    // a function is given, because the test looks at the function alone.
    if (boxed->freeFunc) boxed->freeFunc(boxed->pointer);
}

PB_INT boxedPointerCompare(pbObj *a, pbObj *b)
{
    // Ordering goes through integers because C++ leaves < on pointers into unrelated objects
    // unspecified; comparing rather than subtracting also avoids overflow.
    uint64_t x = (uint64_t)(uintptr_t)((pb___BoxedPointer *)a)->pointer;
    uint64_t y = (uint64_t)(uintptr_t)((pb___BoxedPointer *)b)->pointer;
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB___BOXED_POINTER, pb___BoxedPointer, pb___BoxedPointer, boxedPointerFree, boxedPointerCompare,
               nullptr);

extern "C" {

pb___BoxedPointer *pb___BoxedPointerCreate(void *pointer, pb___BoxedPointerFreeFunc freeFunc)
{
    auto *boxed = pb___BoxedPointerCreateObj();
    boxed->pointer = pointer;
    boxed->freeFunc = freeFunc;
    return boxed;
}

void *pb___BoxedPointerValue(pb___BoxedPointer *boxed)
{
    PB_ASSERT(boxed);
    return boxed->pointer;
}

}  // extern "C"

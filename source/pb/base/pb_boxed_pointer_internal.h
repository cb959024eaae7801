/* Boxed pointers: a raw address with an optional function that the last release calls with it, so
   a resource such as an open file lives as long as its box. Other libraries' tests bind them. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef void (*pb___BoxedPointerFreeFunc)(void *pointer);
typedef struct pb___BoxedPointer pb___BoxedPointer;

pb___BoxedPointer *pb___BoxedPointerCreate(void *pointer, pb___BoxedPointerFreeFunc freeFunc);
void *pb___BoxedPointerValue(pb___BoxedPointer *boxed);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB___BOXED_POINTER, pb___BoxedPointer, pb___BoxedPointer);

/* Boxed integers: ordered by value, printed in decimal. */
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_int_private.h"

#include "pb/base/pb_format.h"

namespace {

// Orders, prints and creates boxed integers, each create making a new object with its own value;
// the order comes from comparisons because x - y could overflow, so the smallest PB_INT against 1
// gives -1.
PB_INT boxedIntCompare(pbObj *a, pbObj *b)
{
    PB_INT x = ((pbBoxedInt *)a)->value, y = ((pbBoxedInt *)b)->value;
    return x < y ? -1 : x > y ? 1 : 0;
}

pbString *boxedIntToString(pbObj *obj) { return pbFormatEncodeInt(((pbBoxedInt *)obj)->value, 10, 0, 0); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_BOXED_INT, pbBoxedInt, pbBoxedInt, nullptr, boxedIntCompare, boxedIntToString);

extern "C" {

pbBoxedInt *pbBoxedIntCreate(PB_INT value)
{
    auto *boxed = pbBoxedIntCreateObj();
    boxed->value = value;
    return boxed;
}

PB_INT pbBoxedIntValue(pbBoxedInt *boxed)
{
    PB_ASSERT(boxed);
    return boxed->value;
}

}  // extern "C"

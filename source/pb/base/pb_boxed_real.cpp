/* Boxed reals: ordered by the tolerant real compare, printed with six fraction digits. */
#include "pb/base/pb_boxed_real.h"
#include "pb/base/pb_boxed_real_private.h"

#include "pb/base/pb_format.h"
#include "pb/sys/pb_real.h"

namespace {

PB_INT boxedRealCompare(pbObj *a, pbObj *b)
{
    return pbRealCompare(((pbBoxedReal *)a)->value, ((pbBoxedReal *)b)->value);
}

pbString *boxedRealToString(pbObj *obj) { return pbFormatEncodeReal(((pbBoxedReal *)obj)->value, 10, 0, -1, 0); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_BOXED_REAL, pbBoxedReal, pbBoxedReal, nullptr, boxedRealCompare, boxedRealToString);

extern "C" {

pbBoxedReal *pbBoxedRealCreate(PB_REAL value)
{
    auto *boxed = pbBoxedRealCreateObj();
    boxed->value = value;
    return boxed;
}

PB_REAL pbBoxedRealValue(pbBoxedReal *boxed)
{
    PB_ASSERT(boxed);
    return boxed->value;
}

}  // extern "C"

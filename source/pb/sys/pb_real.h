/* Helpers for reals: tolerant comparison, truncation, saturating conversion to integers. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

#define PB_REAL_EPSILON 2.220446049250313e-16

PB_BOOL pbRealIsNan(PB_REAL x);
PB_BOOL pbRealIsFinite(PB_REAL x);
PB_BOOL pbRealOk(PB_REAL x);
PB_BOOL pbRealEquals(PB_REAL a, PB_REAL b);
PB_INT pbRealCompare(PB_REAL a, PB_REAL b);
PB_REAL pbRealTrunc(PB_REAL x);
PB_INT pbRealToInt(PB_REAL x);
PB_BOOL pbRealEqualsInt(PB_REAL x, PB_INT i);
PB_INT pbRealCompareInt(PB_REAL x, PB_INT i);

PB_EXTERN_C_END

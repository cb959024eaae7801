/* Real helpers. The tolerance is absolute, so only values near zero and one compare loosely. */
#include "pb/sys/pb_real.h"

#include <float.h>
#include <math.h>

extern "C" {

PB_BOOL pbRealIsNan(PB_REAL x) { return x != x; }
PB_BOOL pbRealIsFinite(PB_REAL x) { return fabs(x) <= DBL_MAX; }
PB_BOOL pbRealOk(PB_REAL x) { return !pbRealIsNan(x) && pbRealIsFinite(x); }

PB_BOOL pbRealEquals(PB_REAL a, PB_REAL b)
{
    return b - PB_REAL_EPSILON <= a && a <= b + PB_REAL_EPSILON;
}

PB_INT pbRealCompare(PB_REAL a, PB_REAL b)
{
    if (pbRealEquals(a, b)) return 0;
    return a < b ? -1 : 1;
}

PB_REAL pbRealTrunc(PB_REAL x) { return x < 0 ? ceil(x) : floor(x); }

PB_INT pbRealToInt(PB_REAL x)
{
    if (pbRealIsNan(x)) return 0;
    if (x < -9223372036854775808.0) return PB_INT_MIN;
    // 2^63 itself does not fit either.
    if (x >= 9223372036854775808.0) return PB_INT_MAX;
    return (PB_INT)x;
}

PB_BOOL pbRealEqualsInt(PB_REAL x, PB_INT i) { return pbRealEquals(x, (PB_REAL)i); }
PB_INT pbRealCompareInt(PB_REAL x, PB_INT i) { return pbRealCompare(x, (PB_REAL)i); }

}  // extern "C"

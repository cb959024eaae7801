/* Nanosecond counts. */
#include "pb/base/pb_nanoseconds.h"

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

namespace {
// Converts between milliseconds and nanoseconds, with a choice of overflow handling one way and of
// rounding the other.
constexpr PB_INT kPerMillisecond = 1000000;
// The largest count whose product still fits; comparing with it first avoids a signed overflow.
constexpr PB_INT kLargestMilliseconds = PB_INT_MAX / kPerMillisecond;
}  // namespace

extern "C" {

PB_INT pbNanosecondsTryConvertFromMilliseconds(PB_INT milliseconds)
{
    PB_ASSERT(milliseconds >= 0);
    return milliseconds > kLargestMilliseconds ? -1 : milliseconds * kPerMillisecond;
}

PB_INT pbNanosecondsConvertFromMillisecondsSaturating(PB_INT milliseconds)
{
    PB_ASSERT(milliseconds >= 0);
    return pbIntMulSaturating(milliseconds, kPerMillisecond);
}

PB_INT pbNanosecondsConvertToMillisecondsTruncate(PB_INT nanoseconds)
{
    PB_ASSERT(PB_NANOSECONDS_OK( nanoseconds ));
    return nanoseconds / kPerMillisecond;
}

PB_INT pbNanosecondsConvertToMillisecondsExtend(PB_INT nanoseconds)
{
    PB_ASSERT(PB_NANOSECONDS_OK( nanoseconds ));
    // 1500000 gives 1 + 1 = 2, 2000000 gives 2. Adding 999999 before dividing could overflow near
    // PB_INT_MAX.
    return nanoseconds / kPerMillisecond + (nanoseconds % kPerMillisecond ? 1 : 0);
}

}  // extern "C"

/* Helpers for the runtime's 64-bit integer: ordering, overflow tests, saturating arithmetic, bits. */
#pragma once

#include "pb/sys/pb_types.h"

/* Overflow tests usable in expressions and assertion texts. */
#define PB_INT_ADD_OK(a, b) pbIntAddOk((a), (b))
/* The arguments go to a function, so each is evaluated once. */
#define PB_INT_SUB_OK(a, b) pbIntSubOk((a), (b))
#define PB_INT_MUL_OK(a, b) pbIntMulOk((a), (b))
#define PB_INT_DIV_OK(a, b) pbIntDivOk((a), (b))

/* Conversions between the runtime's integer and unsigned 64-bit values. */
#define PB___INT_UNSIGNED_TO_PB_INT_CONV_OK(u) ((PB___INT_UNSIGNED)(u) <= (PB___INT_UNSIGNED)PB_INT_MAX)
/* A negative value has no unsigned equal, so the sign is the whole test. */
#define PB___INT_UNSIGNED_FROM_PB_INT_CONV_OK(i) ((PB_INT)(i) >= 0)
/* Compares with the room left above b, because a + b itself could wrap and look small. */
#define PB___INT_UNSIGNED_ADD_OK(a, b) ((PB___INT_UNSIGNED)(a) <= UINT64_MAX - (PB___INT_UNSIGNED)(b))

PB_EXTERN_C_BEGIN

void pbIntSortPair(PB_INT *a, PB_INT *b);
void pbIntExchange(PB_INT *a, PB_INT *b);
PB_INT pbIntMin(PB_INT a, PB_INT b);
PB_INT pbIntMax(PB_INT a, PB_INT b);
PB_INT pbIntConstrain(PB_INT value, PB_INT x, PB_INT y);
/* Returns a value between the two, in either order, without overflow even for PB_INT_MIN and
   PB_INT_MAX. */
PB_INT pbIntMid(PB_INT a, PB_INT b);

/* The builtin reports whether the exact result fits; r only gives it a place to store and is
   dropped. */
static inline PB_BOOL pbIntAddOk(PB_INT a, PB_INT b) { PB_INT r; return !__builtin_add_overflow(a, b, &r); }
static inline PB_BOOL pbIntSubOk(PB_INT a, PB_INT b) { PB_INT r; return !__builtin_sub_overflow(a, b, &r); }
static inline PB_BOOL pbIntMulOk(PB_INT a, PB_INT b) { PB_INT r; return !__builtin_mul_overflow(a, b, &r); }
/* Division has two bad cases: a zero divisor, and PB_INT_MIN / -1, whose result is one too large. */
static inline PB_BOOL pbIntDivOk(PB_INT a, PB_INT b) { return b != 0 && !(a == PB_INT_MIN && b == -1); }

PB_INT pbIntAbs(PB_INT value);
PB_INT pbIntAbsSaturating(PB_INT value);
PB_INT pbIntAddSaturating(PB_INT a, PB_INT b);
PB_INT pbIntSubSaturating(PB_INT a, PB_INT b);
PB_INT pbIntMulSaturating(PB_INT a, PB_INT b);
/* Saturates only on overflow; a zero divisor still aborts. */
PB_INT pbIntDivSaturating(PB_INT a, PB_INT b);

PB_BOOL pbIntBitIsSet(PB_INT value, PB_INT bit);
PB_INT pbIntBitSet(PB_INT value, PB_INT bit);
PB_INT pbIntBitClear(PB_INT value, PB_INT bit);
/* Both ends are included and may come in either order. */
PB_INT pbIntBitSetRange(PB_INT value, PB_INT x, PB_INT y);
PB_INT pbIntBitClearRange(PB_INT value, PB_INT x, PB_INT y);
/* The second argument of these four is a number of bits in 0..64, not a bit index; 0 leaves the
   value unchanged. */
PB_INT pbIntBitSetHighest(PB_INT value, PB_INT highest);
PB_INT pbIntBitClearHighest(PB_INT value, PB_INT highest);
PB_INT pbIntBitSetLowest(PB_INT value, PB_INT lowest);
PB_INT pbIntBitClearLowest(PB_INT value, PB_INT lowest);
/* Both searches return a bit index, or -1 when no bit is set. */
PB_INT pbIntBitHighest(PB_INT value);
PB_INT pbIntBitLowest(PB_INT value);
PB_INT pbIntBitCount(PB_INT value);

PB_EXTERN_C_END

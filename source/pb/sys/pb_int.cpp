/* Integer helpers. Every test is a comparison; nothing here allocates. */
#include "pb/sys/pb_int.h"

#include "pb/sys/pb_abort.h"

namespace {


/* Population count of every byte value. */
constexpr auto kByteBitCount = [] {
    // The braces after t zero the table, which a constant expression needs before the loop may
    // write single entries.
    struct Table { unsigned char v[256]; } t{};
    // Sums the eight bits of i: 0x0B is 1011 in binary, so its entry is 3.
    for (int i = 0; i < 256; i++) t.v[i] = (unsigned char)((i & 1) + (i >> 1 & 1) + (i >> 2 & 1) + (i >> 3 & 1) +
                                                           (i >> 4 & 1) + (i >> 5 & 1) + (i >> 6 & 1) + (i >> 7 & 1));
    return t;
}();

// Shifts as unsigned so that bit 63 is well defined; the result is then PB_INT_MIN. Callers must
// keep bit in 0..63.
PB_INT bitMask(PB_INT bit) { return (PB_INT)((PB___INT_UNSIGNED)1 << bit); }

}  // namespace

extern "C" {

void pbIntSortPair(PB_INT *a, PB_INT *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    if (*a > *b) pbIntExchange(a, b);
}

void pbIntExchange(PB_INT *a, PB_INT *b)
{
    PB_ASSERT(a);
    PB_ASSERT(b);
    PB_INT t = *a;
    *a = *b;
    *b = t;
}

PB_INT pbIntMin(PB_INT a, PB_INT b) { return a < b ? a : b; }
PB_INT pbIntMax(PB_INT a, PB_INT b) { return a > b ? a : b; }

// The bounds may come in either order, since the local copies are sorted first: value 15 with
// bounds 10 and 0 gives 10.
PB_INT pbIntConstrain(PB_INT value, PB_INT x, PB_INT y)
{
    pbIntSortPair(&x, &y);
    return value < x ? x : value > y ? y : value;
}

// Halves the distance instead of the sum, which could overflow. An odd distance rounds toward zero
// when both have the same sign: 1 and 4 give 2, -4 and -1 give -2.
PB_INT pbIntMid(PB_INT a, PB_INT b)
{
    pbIntSortPair(&a, &b);
    if (a >= 0) return a + (b - a) / 2;
    if (b < 0) return b - (b - a) / 2;
    // a < 0 <= b: (b - a) may not fit; halve each side and put the lost halves back.
    PB_INT half = b / 2 - (a + 1) / 2;
    // b - a = 2*half + r with r = (b % 2) - ((a + 1) % 2) + 1 in 0..2.
    PB_INT r = (b % 2) - ((a + 1) % 2) + 1;
    // For a = -2 and b = 3, half is 1 and r is 3, so half becomes 2 and the result is 1.
    half += r / 2;
    return b - half;
}

PB_INT pbIntAbs(PB_INT value)
{
    // Fails for PB_INT_MIN alone, whose positive counterpart is one above PB_INT_MAX.
    PB_ASSERT(pbIntMulOk( value, -1 ));
    return value < 0 ? -value : value;
}

PB_INT pbIntAbsSaturating(PB_INT value)
{
    if (value == PB_INT_MIN) return PB_INT_MAX;
    return value < 0 ? -value : value;
}

PB_INT pbIntAddSaturating(PB_INT a, PB_INT b)
{
    PB_INT r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // A sum overflows only when both operands have the same sign, so the sign of a tells which
    // limit was passed.
    return a > 0 ? PB_INT_MAX : PB_INT_MIN;
}

PB_INT pbIntSubSaturating(PB_INT a, PB_INT b)
{
    PB_INT r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // A difference overflows only with operands of opposite sign. Zero belongs to the upper case:
    // 0 - PB_INT_MIN is too large by one.
    return a >= 0 ? PB_INT_MAX : PB_INT_MIN;
}

PB_INT pbIntMulSaturating(PB_INT a, PB_INT b)
{
    PB_INT r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // A product with a zero factor never overflows, so comparing the two signs is enough here.
    return (a < 0) == (b < 0) ? PB_INT_MAX : PB_INT_MIN;
}

PB_INT pbIntDivSaturating(PB_INT a, PB_INT b)
{
    if (b == 0) PB_ABORT();
    // The one quotient that does not fit: it would be 2^63.
    if (a == PB_INT_MIN && b == -1) return PB_INT_MAX;
    return a / b;
}

PB_BOOL pbIntBitIsSet(PB_INT value, PB_INT bit)
{
    PB_ASSERT(bit >= 0);
    PB_ASSERT(bit < PB_INT_BITS);
    return (value & bitMask(bit)) != 0;
}

PB_INT pbIntBitSet(PB_INT value, PB_INT bit)
{
    PB_ASSERT(bit >= 0);
    PB_ASSERT(bit < PB_INT_BITS);
    return value | bitMask(bit);
}

PB_INT pbIntBitClear(PB_INT value, PB_INT bit)
{
    PB_ASSERT(bit >= 0);
    PB_ASSERT(bit < PB_INT_BITS);
    return value & ~bitMask(bit);
}

PB_INT pbIntBitSetRange(PB_INT value, PB_INT a, PB_INT b)
{
    pbIntSortPair(&a, &b);
    // At PB_INT_MAX the loop's i++ would overflow. Indexes outside 0..63 are caught by the
    // assertions of the single-bit function.
    PB_ASSERT(b < PB_INT_MAX);
    for (PB_INT i = a; i <= b; i++) value = pbIntBitSet(value, i);
    return value;
}

PB_INT pbIntBitClearRange(PB_INT value, PB_INT a, PB_INT b)
{
    pbIntSortPair(&a, &b);
    PB_ASSERT(b < PB_INT_MAX);
    for (PB_INT i = a; i <= b; i++) value = pbIntBitClear(value, i);
    return value;
}

static PB___INT_UNSIGNED highestMask(PB_INT n)
{
    // A shift by the full 64 bits is undefined, so n = 0 has its own case. With n = 4 the shift is
    // 60 and the top four bits remain.
    return n == 0 ? 0 : ~(PB___INT_UNSIGNED)0 << (PB_INT_BITS - n);
}

static PB___INT_UNSIGNED lowestMask(PB_INT n)
{
    // Here n = 64 would be the undefined shift. With n = 4, 16 - 1 gives 0xF.
    return n == PB_INT_BITS ? ~(PB___INT_UNSIGNED)0 : ((PB___INT_UNSIGNED)1 << n) - 1;
}

PB_INT pbIntBitSetHighest(PB_INT value, PB_INT highest)
{
    PB_ASSERT(highest >= 0);
    PB_ASSERT(highest <= PB_INT_BITS);
    return (PB_INT)((PB___INT_UNSIGNED)value | highestMask(highest));
}

PB_INT pbIntBitClearHighest(PB_INT value, PB_INT highest)
{
    PB_ASSERT(highest >= 0);
    PB_ASSERT(highest <= PB_INT_BITS);
    return (PB_INT)((PB___INT_UNSIGNED)value & ~highestMask(highest));
}

PB_INT pbIntBitSetLowest(PB_INT value, PB_INT lowest)
{
    PB_ASSERT(lowest >= 0);
    PB_ASSERT(lowest <= PB_INT_BITS);
    return (PB_INT)((PB___INT_UNSIGNED)value | lowestMask(lowest));
}

PB_INT pbIntBitClearLowest(PB_INT value, PB_INT lowest)
{
    PB_ASSERT(lowest >= 0);
    PB_ASSERT(lowest <= PB_INT_BITS);
    return (PB_INT)((PB___INT_UNSIGNED)value & ~lowestMask(lowest));
}

PB_INT pbIntBitHighest(PB_INT value)
{
    // The builtin is undefined for zero, hence the -1. For 8 there are 60 leading zeros, so the
    // index is 3; a negative value gives 63.
    return value == 0 ? -1 : 63 - __builtin_clzll((PB___INT_UNSIGNED)value);
}

PB_INT pbIntBitLowest(PB_INT value)
{
    return value == 0 ? -1 : __builtin_ctzll((PB___INT_UNSIGNED)value);
}

PB_INT pbIntBitCount(PB_INT value)
{
    PB___INT_UNSIGNED u = (PB___INT_UNSIGNED)value;
    PB_INT count = 0;
    // Adds one table entry for each of the eight bytes, so -1 counts as 64.
    for (int i = 0; i < 8; i++, u >>= 8) count += kByteBitCount.v[u & 0xFF];
    return count;
}

}  // extern "C"

/* Big integers: immutable while shared, signed, of unlimited size, over a libcrypto BIGNUM held in
   sign and magnitude (zero is never negative). Bit operations address the magnitude and keep the
   sign. The editors take the caller's variable and copy a shared value first. A null argument,
   a negative bit number or one above 2147483647 and a division by zero abort. */
#pragma once

#include <openssl/types.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct bnInt bnInt;

bnInt *bnIntCreate(void);
bnInt *bnIntCreateFrom(bnInt *source);
/* Exact over the whole 64-bit range. */
bnInt *bnIntCreateFromInt(PB_INT value);
/* The buffer as an unsigned number, most significant byte first; a bit length that is not a
   multiple of 8 is completed by zero bits in front. Empty gives zero. */
bnInt *bnIntCreateFromBuffer(pbBuffer *buf);
/* An optional "-" first, then digits only: decimal digits of any script, or the hexadecimal
   digits in ASCII and full width. Anything else (blanks, "+", "0x", no digit) gives null. */
bnInt *bnIntTryCreateFromDecimalString(pbString *pbs);
bnInt *bnIntTryCreateFromHexadecimalString(pbString *pbs);

/* The magnitude, most significant byte first, in the fewest bytes; zero gives the one byte 0x00. */
pbBuffer *bnIntConvertToBufferUnsigned(bnInt *val);
pbString *bnIntConvertToDecimalString(bnInt *val);
/* Two digits for each byte of the magnitude ("05", "-FF"), "0" for zero. */
pbString *bnIntConvertToHexadecimalString(bnInt *val, PB_BOOL upperCase);

PB_BOOL bnIntIsZero(bnInt *val);
PB_BOOL bnIntIsOne(bnInt *val);
/* Zero counts as positive and as even. */
PB_BOOL bnIntIsPositive(bnInt *val);
PB_BOOL bnIntIsNegative(bnInt *val);
PB_BOOL bnIntIsEven(bnInt *val);
PB_BOOL bnIntIsOdd(bnInt *val);
PB_BOOL bnIntIsLessThan(bnInt *val, bnInt *comparand);
PB_BOOL bnIntIsLessThanOrEqual(bnInt *val, bnInt *comparand);
PB_BOOL bnIntIsGreaterThan(bnInt *val, bnInt *comparand);
PB_BOOL bnIntIsGreaterThanOrEqual(bnInt *val, bnInt *comparand);

/* Zero stays zero whatever the flag. */
void bnIntSetSign(bnInt **val, PB_BOOL positive);
void bnIntSetPositive(bnInt **val);
void bnIntSetNegative(bnInt **val);
/* The argument itself (retained) where it is already the answer. */
bnInt *bnIntAbs(bnInt *val);
bnInt *bnIntMin(bnInt *vala, bnInt *valb);
bnInt *bnIntMax(bnInt *vala, bnInt *valb);
bnInt *bnIntAdd(bnInt *vala, bnInt *valb);
bnInt *bnIntSub(bnInt *vala, bnInt *valb);
bnInt *bnIntMul(bnInt *vala, bnInt *valb);
/* The quotient rounds toward zero; the remainder is zero or has the sign of vala. */
bnInt *bnIntDiv(bnInt *vala, bnInt *valb);
bnInt *bnIntMod(bnInt *vala, bnInt *valb);
/* The quotient; the remainder goes into *rem (releasing what it held) when rem is not null. */
bnInt *bnIntDivMod(bnInt *vala, bnInt *valb, bnInt **rem);
/* The sum with its magnitude shifted right by one bit: rounded toward zero. */
bnInt *bnIntMid(bnInt *vala, bnInt *valb);
void bnIntSetAdd(bnInt **vala, bnInt *valb);
void bnIntSetSub(bnInt **vala, bnInt *valb);
void bnIntSetMul(bnInt **vala, bnInt *valb);
void bnIntSetDiv(bnInt **vala, bnInt *valb);
void bnIntSetMod(bnInt **vala, bnInt *valb);
void bnIntSetDivMod(bnInt **vala, bnInt *valb, bnInt **rem);
/* Swaps the two variables' objects when *vala > *valb. */
void bnIntSortPair(bnInt **vala, bnInt **valb);
/* The bounds in either order; the lower or upper bound itself, or val itself, retained. */
bnInt *bnIntConstrain(bnInt *val, bnInt *vala, bnInt *valb);

PB_BOOL bnIntBitIsSet(bnInt *val, PB_INT bit);
void bnIntBitSet(bnInt **val, PB_INT bit);
/* From the lower to the higher of a and b, both included. */
void bnIntBitSetRange(bnInt **val, PB_INT a, PB_INT b);
/* A bit above the magnitude is already clear: nothing changes. */
void bnIntBitClear(bnInt **val, PB_INT bit);
void bnIntBitClearRange(bnInt **val, PB_INT a, PB_INT b);

PB_EXTERN_C_END

PB_TYPE_DECLARE(bn, BN_INT, bnInt, bnInt);

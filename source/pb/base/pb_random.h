/* The system's one source of random bytes: a small pool filled from the kernel. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;

void pbRandomBytes(void *buf, PB_INT byteCount);
/* Appends byteCount random bytes to the buffer held by buf (copy on write). */
void pbRandom(pbBuffer **buf, PB_INT byteCount);
PB_INT pbRandomByte(void);
/* Eight random bytes: any 64-bit value. */
PB_INT pbRandomInt(void);
/* bitCount (0..64) random low bits, the higher bits clear. */
PB_INT pbRandomBits(PB_INT bitCount);
PB_INT pbRandomBit(void);
PB_INT pbRandomNonNegativeInt(void);
/* Uniform over the bounds (both included, either order, both at least 0). Draws just enough random
   bits to cover the span and draws again while the value lies beyond it (rejection sampling), so no
   value is favoured, as a plain modulo of one 63-bit draw would favour the low ones; fewer than two
   draws on average. Equal bounds draw nothing. */
PB_INT pbRandomNonNegativeIntRange(PB_INT lowVal, PB_INT highVal);

PB_EXTERN_C_END

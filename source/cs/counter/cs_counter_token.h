/* Counter tokens: add a delta to a counter for exactly as long as the token lives. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct csCounter csCounter;
typedef struct csCounterToken csCounterToken;

/* Aborts when the delta cannot be negated (the most negative 64-bit value). */
csCounterToken *csCounterTokenCreateWithDelta(csCounter *counter, PB_INT delta);
/* Delta 1. */
csCounterToken *csCounterTokenCreate(csCounter *counter);
csCounter *csCounterTokenCounter(csCounterToken *token);
PB_INT csCounterTokenDelta(csCounterToken *token);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_COUNTER_TOKEN, csCounterToken, csCounterToken);

/* Rate tokens: a standing amount per second that the rate adds in every second for as long as the
   token lives. A token holds its rate. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct csRate csRate;
typedef struct csRateToken csRateToken;

/* Value 0; aborts on a null rate. */
csRateToken *csRateTokenCreate(csRate *rate);
csRate *csRateTokenRate(csRateToken *token);
PB_INT csRateTokenDeltaPerSecond(csRateToken *token);
/* Changes the rate's standing amount by the difference; aborts below 0. */
void csRateTokenSetDeltaPerSecond(csRateToken *token, PB_INT amount);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_RATE_TOKEN, csRateToken, csRateToken);

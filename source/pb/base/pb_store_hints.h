/* Store hints: the flag word of a store. An array store is written as a list; a managed array
   keeps its entries as a list and computes their addresses from their positions. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_STORE_HINT_ARRAY ((PB_INT)1)
#define PB_STORE_HINT_ARRAY_MANAGED ((PB_INT)2)

/* With PB_STORE_HINT_ARRAY the two low bits, otherwise 0. */
PB_INT pbStoreHintsNormalize(PB_INT hints);
PB_INT pbStoreHintsFromString(pbString *pbs);
pbString *pbStoreHintsToString(PB_INT hints);

PB_EXTERN_C_END

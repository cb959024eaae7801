/* Free-form information modules publish about themselves (a library's version, a mode), one
   store per key, shown in the runtime information. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;

void pbRuntimeSetUserInformationKey(pbString *key, pbStore *store);
void pbRuntimeDelUserInformationKey(pbString *key);
/* The entry's store (retained), or null. */
pbStore *pbRuntimeUserInformationKey(pbString *key);
PB_BOOL pbRuntimeHasUserInformationKey(pbString *key);
/* Every entry in key order, as an array of stores holding "key" and "store". */
pbStore *pbRuntimeUserInformation(void);

PB_EXTERN_C_END

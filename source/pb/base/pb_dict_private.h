/* The internal functions of pb_dict.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_dict.h"

PB_EXTERN_C_BEGIN

void pb___DictClear(pbDict **dict);
/* For decoders: a dictionary over count pairs whose keys the caller has sorted and made distinct;
   it takes over the pairs' references. */
pbDict *pb___DictCreateSortedUse(const pb___DictPair *pairs, PB_INT count);

PB_EXTERN_C_END

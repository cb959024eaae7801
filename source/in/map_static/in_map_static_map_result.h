/* The outcome of a static map: mapped, or which step failed. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IN_MAP_STATIC_MAP_RESULT_MAPPED ((PB_INT)0)
#define IN_MAP_STATIC_MAP_RESULT_ERROR_HOST ((PB_INT)1)
#define IN_MAP_STATIC_MAP_RESULT_ERROR_DNS ((PB_INT)2)
#define IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION ((PB_INT)3)
#define IN_MAP_STATIC_MAP_RESULT_ERROR_PORT ((PB_INT)4)

#define IN_MAP_STATIC_MAP_RESULT_OK(mr) \
    ((mr) >= IN_MAP_STATIC_MAP_RESULT_MAPPED && (mr) <= IN_MAP_STATIC_MAP_RESULT_ERROR_PORT)

/* The name of a result (asserts IN_MAP_STATIC_MAP_RESULT_OK); the value a name or number names, or -1. */
pbString *inMapStaticMapResultToString(PB_INT mr);
PB_INT inMapStaticMapResultFromString(pbString *pbs);

PB_EXTERN_C_END

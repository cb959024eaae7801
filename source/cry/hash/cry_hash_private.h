/* The internal functions of cry_hash.h. */
#pragma once

#include "cry/hash/cry_hash.h"

PB_EXTERN_C_BEGIN

PB_BOOL cry___HashIsFinal(cryHash *hash);

PB_EXTERN_C_END

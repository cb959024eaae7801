/* The object layout of pb_flagset.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_flagset.h"

PB_EXTERN_C_BEGIN

typedef struct pbFlagset {
    pbObj obj;
    pbDict *flagByName;      /* string -> boxed integer with one bit set */
    pbString *nameByBit[64]; /* slot i names bit i, or null */
} pbFlagset;

PB_EXTERN_C_END

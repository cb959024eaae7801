/* The object layout of pb_tag_set.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/tag/pb_tag_set.h"

PB_EXTERN_C_BEGIN

typedef struct pbTagSet {
    pbObj obj;
    pbDict *tags; /* tag -> the same tag */
} pbTagSet;

PB_EXTERN_C_END

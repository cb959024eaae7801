/* The object layout of pb_tag_match.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/tag/pb_tag_match.h"

PB_EXTERN_C_BEGIN

typedef struct pbTagMatch {
    pbObj obj;
    PB_INT type;
    pbTagSet *tagSet;
} pbTagMatch;

PB_EXTERN_C_END

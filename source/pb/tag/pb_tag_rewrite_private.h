/* The object layout of pb_tag_rewrite.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/tag/pb_tag_rewrite.h"

PB_EXTERN_C_BEGIN

typedef struct pbTagRewrite {
    pbObj obj;
    PB_BOOL clear;
    pbDict *operations; /* tag -> operation */
} pbTagRewrite;

PB_EXTERN_C_END

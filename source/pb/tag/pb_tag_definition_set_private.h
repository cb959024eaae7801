/* The object layout of pb_tag_definition_set.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/tag/pb_tag_definition_set.h"

PB_EXTERN_C_BEGIN

typedef struct pbTagDefinitionSet {
    pbObj obj;
    pbDict *definitions; /* tag -> definition */
} pbTagDefinitionSet;

PB_EXTERN_C_END

/* The object layout of pb_tag_definition.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/tag/pb_tag_definition.h"

PB_EXTERN_C_BEGIN

typedef struct pbTagDefinition {
    pbObj obj;
    pbString *tag;
    pbString *comment; /* or null */
    PB_INT color;      /* PB_TAG_COLOR_..., or -1 */
} pbTagDefinition;

PB_EXTERN_C_END

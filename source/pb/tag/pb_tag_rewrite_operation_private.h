/* The object layout of pb_tag_rewrite_operation.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/tag/pb_tag_rewrite_operation.h"

PB_EXTERN_C_BEGIN

/* The type is named apart from its API prefix: pbTagRewriteOperation is also the rewrite's
   lookup function (pb_tag_rewrite.h). */
typedef struct pb___TagRewriteOperation {
    pbObj obj;
    PB_INT type;
    pbString *tag;
} pb___TagRewriteOperation;

PB_EXTERN_C_END

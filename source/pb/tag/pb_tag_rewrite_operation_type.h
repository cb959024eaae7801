/* Tag rewrite operation types: what a rewrite does with one tag. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_TAG_REWRITE_OPERATION_TYPE_SET ((PB_INT)0)         /* add the tag */
#define PB_TAG_REWRITE_OPERATION_TYPE_DELETE ((PB_INT)1)      /* remove it */
#define PB_TAG_REWRITE_OPERATION_TYPE_PASSTHROUGH ((PB_INT)2) /* keep it as the input has it */

#define PB_TAG_REWRITE_OPERATION_TYPE_OK(type) ((type) >= 0 && (type) <= 2)

/* The type a name (or a number naming a type) stands for, or -1. */
PB_INT pbTagRewriteOperationTypeFromString(pbString *pbs);
pbString *pbTagRewriteOperationTypeToString(PB_INT type);

PB_EXTERN_C_END

/* Tag match types: how a match's tags must meet a tag set. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_TAG_MATCH_TYPE_OR ((PB_INT)0)  /* at least one rule tag present */
#define PB_TAG_MATCH_TYPE_XOR ((PB_INT)1) /* exactly one */
#define PB_TAG_MATCH_TYPE_AND ((PB_INT)2) /* all */
#define PB_TAG_MATCH_TYPE_NOT ((PB_INT)3) /* none */

#define PB_TAG_MATCH_TYPE_OK(type) ((type) >= 0 && (type) <= 3)

/* The type a name (or a number naming a type) stands for, or -1. */
PB_INT pbTagMatchTypeFromString(pbString *pbs);
pbString *pbTagMatchTypeToString(PB_INT type);

PB_EXTERN_C_END

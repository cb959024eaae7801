/* Intrusive lists: an item is embedded in its owner and sits in at most one list at a time, so
   queueing allocates nothing. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct pb___ExecListItem pb___ExecListItem;

typedef struct pb___ExecList {
    pb___ExecListItem *first;
    pb___ExecListItem *last;
} pb___ExecList;

PB_EXTERN_C_END

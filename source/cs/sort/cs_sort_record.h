/* The record of one registered sort: its callbacks and user data, immutable after creation. The
   backend and the sort table each hold one reference; callers of the lookups get one of their own
   and call the callbacks through it, outside every lock. */
#pragma once

#include "cs/sort/cs_sort_backend.h"

PB_EXTERN_C_BEGIN

typedef struct cs___SortRecord cs___SortRecord;

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___SORT_RECORD, cs___SortRecord, cs___SortRecord);

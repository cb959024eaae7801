/* The record of one registered migration: its date, function and closure, immutable. The backend
   and the update table each hold one reference. Records have no order of their own. */
#pragma once

#include "cs/update/cs_update_backend.h"

PB_EXTERN_C_BEGIN

typedef struct cs___UpdateRecord cs___UpdateRecord;

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___UPDATE_RECORD, cs___UpdateRecord, cs___UpdateRecord);

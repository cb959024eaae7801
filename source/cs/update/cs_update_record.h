/* The record of one registered migration: its date, function and closure, immutable. The backend
   and the update table each hold one reference. Records have no order of their own. */
#pragma once

#include "cs/update/cs_update_backend.h"

PB_EXTERN_C_BEGIN

typedef struct cs___UpdateRecord cs___UpdateRecord;

PB___HIDDEN cs___UpdateRecord *cs___UpdateRecordCreate(pbTime *date, csUpdateFunc updateFunc, pbObj *closure);
/* Not retained. */
PB___HIDDEN pbTime *cs___UpdateRecordTime(cs___UpdateRecord *rec);
PB___HIDDEN void cs___UpdateRecordRun(cs___UpdateRecord *rec, csUpdate **update);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___UPDATE_RECORD, cs___UpdateRecord, cs___UpdateRecord);

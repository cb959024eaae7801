/* The internal functions of cs_update_record.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/update/cs_update_record.h"

PB_EXTERN_C_BEGIN

PB___HIDDEN cs___UpdateRecord *cs___UpdateRecordCreate(pbTime *date, csUpdateFunc updateFunc, pbObj *closure);
/* Not retained. */
PB___HIDDEN pbTime *cs___UpdateRecordTime(cs___UpdateRecord *rec);
PB___HIDDEN void cs___UpdateRecordRun(cs___UpdateRecord *rec, csUpdate **update);

PB_EXTERN_C_END

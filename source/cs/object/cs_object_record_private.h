/* The internal functions of cs_object_record.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/object/cs_object_record.h"

PB_EXTERN_C_BEGIN

/* A new trace stream "CS_OBJECT_RECORD" with the record's properties, linked from the anchor (when
   given) and to the object's own stream through its sort's backend. */
trStream *cs___ObjectRecordTrace(csObjectRecord *rec, trAnchor *optionalAnchor);

PB_EXTERN_C_END

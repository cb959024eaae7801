/* The record of one registered sort: its callbacks and user data, immutable after creation. The
   backend and the sort table each hold one reference; callers of the lookups get one of their own
   and call the callbacks through it, outside every lock. */
#pragma once

#include "cs/sort/cs_sort_backend.h"

PB_EXTERN_C_BEGIN

typedef struct cs___SortRecord cs___SortRecord;

PB___HIDDEN cs___SortRecord *cs___SortRecordCreate(pbSort *sort, csSortTryCreateFunc tryCreateFunc,
                                                   csSortConfigFunc configFunc, csSortSetConfigFunc setConfigFunc,
                                                   csSortNormalizeConfigFunc normalizeConfigFunc,
                                                   csSortStatusFunc statusFunc,
                                                   csSortTraceCompleteAnchorFunc traceCompleteAnchorFunc,
                                                   pbObj *userData);

pbSort *cs___SortRecordPbSort(cs___SortRecord *rec);
/* The callbacks' results (null, or nothing done, when the record has no such callback). */
pbObj *cs___SortRecordTryCreate(cs___SortRecord *rec, pbStore *optionalConfig, trAnchor *optionalAnchor);
pbStore *cs___SortRecordConfig(cs___SortRecord *rec, pbObj *object, PB_BOOL full, PB_BOOL includePrivateData);
void cs___SortRecordSetConfig(cs___SortRecord *rec, pbObj *object, pbStore *config);
pbStore *cs___SortRecordNormalizeConfig(cs___SortRecord *rec, pbStore *config, PB_BOOL full,
                                        PB_BOOL includePrivateData);
csStatus *cs___SortRecordStatus(cs___SortRecord *rec, pbObj *object);
void cs___SortRecordTraceCompleteAnchor(cs___SortRecord *rec, pbObj *object, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___SORT_RECORD, cs___SortRecord, cs___SortRecord);

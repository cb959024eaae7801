/* The internal functions of cs_sort_record.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/sort/cs_sort_record_internal.h"

PB_EXTERN_C_BEGIN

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
csStatus *cs___SortRecordStatus(cs___SortRecord *rec, pbObj *object);
void cs___SortRecordTraceCompleteAnchor(cs___SortRecord *rec, pbObj *object, trAnchor *anchor);

PB_EXTERN_C_END

/* The sort record's normalising callback, which the IPC bindings of the configuration bind. */
#pragma once

#include "cs/sort/cs_sort_record.h"

PB_EXTERN_C_BEGIN

pbStore *cs___SortRecordNormalizeConfig(cs___SortRecord *rec, pbStore *config, PB_BOOL full,
                                        PB_BOOL includePrivateData);

PB_EXTERN_C_END

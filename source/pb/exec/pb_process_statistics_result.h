/* The result of a statistics query: one family per process name, in name order. Setters copy
   the caller's result first when it is shared. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/exec/pb_process_statistics_family.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessStatisticsResult pbProcessStatisticsResult;
typedef struct pbVector pbVector;

pbProcessStatisticsResult *pbProcessStatisticsResultCreate(void);
pbProcessStatisticsResult *pbProcessStatisticsResultCreateFrom(pbProcessStatisticsResult *source);

PB_INT pbProcessStatisticsResultFamiliesLength(pbProcessStatisticsResult *result);
pbString *pbProcessStatisticsResultFamilyNameAt(pbProcessStatisticsResult *result, PB_INT idx);
pbProcessStatisticsFamily *pbProcessStatisticsResultFamilyAt(pbProcessStatisticsResult *result, PB_INT idx);
pbVector *pbProcessStatisticsResultFamiliesVector(pbProcessStatisticsResult *result);
PB_BOOL pbProcessStatisticsResultHasFamily(pbProcessStatisticsResult *result, pbString *name);
/* Under the family's own name, replacing one of the same name. */
void pbProcessStatisticsResultSetFamily(pbProcessStatisticsResult **result, pbProcessStatisticsFamily *family);
void pbProcessStatisticsResultDelFamily(pbProcessStatisticsResult **result, pbString *name);
void pbProcessStatisticsResultClearFamilies(pbProcessStatisticsResult **result);
/* Only families, else abort. */
void pbProcessStatisticsResultSetFamiliesVector(pbProcessStatisticsResult **result, pbVector *vec);

/* "families": an array of the family stores, absent when there is none. */
pbStore *pbProcessStatisticsResultStore(pbProcessStatisticsResult *result);
/* Never fails: items of "families" that do not restore as families are skipped. */
pbProcessStatisticsResult *pbProcessStatisticsResultRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_STATISTICS_RESULT, pbProcessStatisticsResult, pbProcessStatisticsResult);

/* A statistics query: the flags that select what executing it reports and resets. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessStatisticsQuery pbProcessStatisticsQuery;
typedef struct pbProcessStatisticsResult pbProcessStatisticsResult;

/* The default flags (all eleven) and the default marker. */
pbProcessStatisticsQuery *pbProcessStatisticsQueryCreate(void);
pbProcessStatisticsQuery *pbProcessStatisticsQueryCreateFrom(pbProcessStatisticsQuery *source);

PB_INT pbProcessStatisticsQueryFlags(pbProcessStatisticsQuery *query);
/* Normalises the flags and clears the default marker. */
void pbProcessStatisticsQuerySetFlags(pbProcessStatisticsQuery **query, PB_INT flags);
PB_BOOL pbProcessStatisticsQueryFlagsDefault(pbProcessStatisticsQuery *query);
void pbProcessStatisticsQuerySetFlagsDefault(pbProcessStatisticsQuery **query);

/* "flags" as the flag names; an empty store for the default flags unless full. */
pbStore *pbProcessStatisticsQueryStore(pbProcessStatisticsQuery *query, PB_BOOL full);
/* Never fails: the default query, with the flags of "flags" when present. */
pbProcessStatisticsQuery *pbProcessStatisticsQueryRestore(pbStore *store);

pbProcessStatisticsResult *pbProcessStatisticsQueryExecute(pbProcessStatisticsQuery *query);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_STATISTICS_QUERY, pbProcessStatisticsQuery, pbProcessStatisticsQuery);

/* The statistics database: every live process that keeps statistics, by name and identifier,
   and per name the past groups of the processes that have ended. Guarded by one region. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcess pbProcess;
typedef struct pbProcessStatisticsQuery pbProcessStatisticsQuery;
typedef struct pbProcessStatisticsResult pbProcessStatisticsResult;

PB_EXTERN_C_END

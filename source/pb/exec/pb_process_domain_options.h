/* Options of a process domain: thread count, thread priority, trail optimisation and statistics,
   each possibly absent (the domain's creator supplies a fallback). Setters and deleters copy the
   caller's object first when it is shared. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessDomainOptions pbProcessDomainOptions;

pbProcessDomainOptions *pbProcessDomainOptionsCreate(void);
pbProcessDomainOptions *pbProcessDomainOptionsCreateFrom(pbProcessDomainOptions *source);

/* -1 when absent. */
PB_INT pbProcessDomainOptionsThreadCount(pbProcessDomainOptions *opt);
PB_BOOL pbProcessDomainOptionsHasThreadCount(pbProcessDomainOptions *opt);
void pbProcessDomainOptionsSetThreadCount(pbProcessDomainOptions **opt, PB_INT count);
void pbProcessDomainOptionsDelThreadCount(pbProcessDomainOptions **opt);

/* -1 when absent. */
PB_INT pbProcessDomainOptionsThreadPriority(pbProcessDomainOptions *opt);
PB_BOOL pbProcessDomainOptionsHasThreadPriority(pbProcessDomainOptions *opt);
void pbProcessDomainOptionsSetThreadPriority(pbProcessDomainOptions **opt, PB_INT priority);
void pbProcessDomainOptionsDelThreadPriority(pbProcessDomainOptions **opt);

PB_BOOL pbProcessDomainOptionsTrailOptimization(pbProcessDomainOptions *opt);
PB_BOOL pbProcessDomainOptionsHasTrailOptimization(pbProcessDomainOptions *opt);
void pbProcessDomainOptionsSetTrailOptimization(pbProcessDomainOptions **opt, PB_BOOL trailOptimization);
void pbProcessDomainOptionsDelTrailOptimization(pbProcessDomainOptions **opt);

PB_BOOL pbProcessDomainOptionsMaintainStatistics(pbProcessDomainOptions *opt);
PB_BOOL pbProcessDomainOptionsHasMaintainStatistics(pbProcessDomainOptions *opt);
void pbProcessDomainOptionsSetMaintainStatistics(pbProcessDomainOptions **opt, PB_BOOL maintainStatistics);
void pbProcessDomainOptionsDelMaintainStatistics(pbProcessDomainOptions **opt);

/* The members present, in a fixed order; the priority as its name. */
pbStore *pbProcessDomainOptionsStore(pbProcessDomainOptions *opt);
/* Never fails: values that do not read as the option's kind are ignored one by one. */
pbProcessDomainOptions *pbProcessDomainOptionsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_DOMAIN_OPTIONS, pbProcessDomainOptions, pbProcessDomainOptions);

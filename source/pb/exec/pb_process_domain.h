/* Process domains: named pools of 1 to 128 process threads that run the processes created in
   them. Fixed at creation; freeing a domain (when none of its processes is left) halts its
   threads. */
#pragma once

#include "pb/exec/pb_exec_list.h"
#include "pb/exec/pb_process_domain_options.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessDomain pbProcessDomain;

#define PB___PROCESS_DOMAIN_MAX_THREADS 128

/* Null when a thread could not be started; name: upper case (triple underscore allowed). */
pbProcessDomain *pbProcessDomainTryCreateWithFallback(pbProcessDomainOptions *opt, pbString *name,
                                                      PB_INT fallbackThreadCount, PB_INT fallbackThreadPriority,
                                                      PB_BOOL fallbackTrailOptimization,
                                                      PB_BOOL fallbackMaintainStatistics);
/* Fallbacks: one thread at normal priority, no trail optimisation, no statistics. */
pbProcessDomain *pbProcessDomainTryCreate(pbProcessDomainOptions *opt, pbString *name);

/* Named apart from the type pbProcessDomainOptions, which the plain field name would hide. */
pbProcessDomainOptions *pbProcessDomainGetOptions(pbProcessDomain *dom);
pbString *pbProcessDomainName(pbProcessDomain *dom);
PB_INT pbProcessDomainThreadCount(pbProcessDomain *dom);
PB_INT pbProcessDomainThreadPriority(pbProcessDomain *dom);
PB_BOOL pbProcessDomainTrailOptimization(pbProcessDomain *dom);
PB_BOOL pbProcessDomainMaintainStatistics(pbProcessDomain *dom);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_DOMAIN, pbProcessDomain, pbProcessDomain);

/* The internal functions of pb_process_domain.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_process_domain.h"

PB_EXTERN_C_BEGIN

PB_INT pb___ProcessDomainToken(pbProcessDomain *dom);
/* The index of the thread with the fewest live processes (the lowest of equals), counting one more
   there: a blocking process then holds a thread no other process waits for while one is idle. */
PB_INT pb___ProcessDomainPlaceProcess(pbProcessDomain *dom);
/* Counts one more live process on the thread with the index given; returns the index. */
PB_INT pb___ProcessDomainPlaceProcessOn(pbProcessDomain *dom, PB_INT thread);
/* Counts a placed process off its thread, once, when it ends or is freed. */
void pb___ProcessDomainUnplaceProcess(pbProcessDomain *dom, PB_INT thread);
/* Hands a process to the thread with the index given. */
void pb___ProcessDomainScheduleProcess(pbProcessDomain *dom, PB_INT thread, pb___ExecListItem *item);

PB_EXTERN_C_END

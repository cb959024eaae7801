/* The internal functions of pb_process_domain.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_process_domain.h"

PB_EXTERN_C_BEGIN

PB_INT pb___ProcessDomainToken(pbProcessDomain *dom);
/* Hands a process to the thread with index threadHint modulo the thread count. */
void pb___ProcessDomainScheduleProcess(pbProcessDomain *dom, PB_INT threadHint, pb___ExecListItem *item);

PB_EXTERN_C_END

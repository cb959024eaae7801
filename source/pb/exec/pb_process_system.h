/* The system process domains, created at the end of runtime start-up: "PB" with one thread in
   tool mode; "PB_LOW" and "PB_HIGH" (higher priority, trail optimisation) with a thread per
   usable processor in server mode. */
#pragma once

#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_process_system_mode.h"
#include "pb/exec/pb_process_system_options.h"

PB_EXTERN_C_BEGIN

/* A new reference; tool mode has one domain for both priorities. */
pbProcessDomain *pb___ProcessSystemDomainForPriority(PB_INT priority);

PB_EXTERN_C_END

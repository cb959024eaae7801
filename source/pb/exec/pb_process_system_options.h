/* Options of the system domains: one domain options object for each of "PB" (tool mode),
   "PB_LOW" and "PB_HIGH" (server mode), never null. Setters copy the caller's object first when
   it is shared. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/exec/pb_process_domain_options.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessSystemOptions pbProcessSystemOptions;

pbProcessSystemOptions *pbProcessSystemOptionsCreate(void);
pbProcessSystemOptions *pbProcessSystemOptionsCreateFrom(pbProcessSystemOptions *source);

pbStore *pbProcessSystemOptionsStore(pbProcessSystemOptions *opt);
/* Members that are not stores are ignored; missing ones stay empty. */
pbProcessSystemOptions *pbProcessSystemOptionsRestore(pbStore *store);

pbProcessDomainOptions *pbProcessSystemOptionsToolDomainOptions(pbProcessSystemOptions *opt);
pbProcessDomainOptions *pbProcessSystemOptionsServerLowPriorityDomainOptions(pbProcessSystemOptions *opt);
pbProcessDomainOptions *pbProcessSystemOptionsServerHighPriorityDomainOptions(pbProcessSystemOptions *opt);
void pbProcessSystemOptionsToolSetDomainOptions(pbProcessSystemOptions **opt, pbProcessDomainOptions *domainOptions);
void pbProcessSystemOptionsServerSetLowPriorityDomainOptions(pbProcessSystemOptions **opt,
                                                             pbProcessDomainOptions *domainOptions);
void pbProcessSystemOptionsServerSetHighPriorityDomainOptions(pbProcessSystemOptions **opt,
                                                              pbProcessDomainOptions *domainOptions);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_SYSTEM_OPTIONS, pbProcessSystemOptions, pbProcessSystemOptions);

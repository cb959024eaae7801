/* The trace file's implementation, which the public object forwards to and halts when the last
   reference goes. */
#pragma once

#include "trio/file/trio_file_internal.h"

PB_EXTERN_C_BEGIN

typedef struct trio___FileImp trio___FileImp;

trio___FileImp *trio___FileImpCreate(struct trioFileOptions *options, PB_BOOL runNow, trAnchor *optionalAnchor);
/* Once: the next run releases the backend and halts the process. */
void trio___FileImpHalt(trio___FileImp *imp);
void trio___FileImpTraceCompleteAnchor(trio___FileImp *imp, trAnchor *anchor);
struct trioFileOptions *trio___FileImpOptions(trio___FileImp *imp);
void trio___FileImpSetOptions(trio___FileImp *imp, struct trioFileOptions *options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO___FILE_IMP, trio___FileImp, trio___FileImp);

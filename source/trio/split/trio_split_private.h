/* The trace file ring's implementation, which the public object forwards to and halts when the
   last reference goes. */
#pragma once

#include "trio/split/trio_split.h"

PB_EXTERN_C_BEGIN

typedef struct trio___SplitImp trio___SplitImp;

trio___SplitImp *trio___SplitImpCreate(struct trioSplitOptions *options, trAnchor *optionalAnchor);
/* Once: the next run releases the backend and halts the process. */
void trio___SplitImpHalt(trio___SplitImp *imp);
void trio___SplitImpTraceCompleteAnchor(trio___SplitImp *imp, trAnchor *anchor);
struct trioSplitOptions *trio___SplitImpOptions(trio___SplitImp *imp);
void trio___SplitImpSetOptions(trio___SplitImp *imp, struct trioSplitOptions *options);
PB_INT trio___SplitImpDbgRuns(trio___SplitImp *imp);
PB_INT trio___SplitImpDbgIndex(trio___SplitImp *imp);

/* For tests: how often the ring's process ran. */
PB_INT trio___SplitDbgRuns(trioSplit *split);
/* For tests: the index of the file written last, -1 before the first. */
PB_INT trio___SplitDbgIndex(trioSplit *split);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO___SPLIT_IMP, trio___SplitImp, trio___SplitImp);

/* in___NwStackImp: the NW stack's process, retry timer and what it applied. */
#pragma once

#include "in/nw/in_nw_options.h"
#include "in/nw/in_nw_stack_state.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct in___NwStackImp in___NwStackImp;

/* The caller owns the result and must call in___NwStackImpHalt once before letting it go; merely
   dropping the reference takes back nothing. */
in___NwStackImp *in___NwStackImpCreate(inNwOptions *opt, trAnchor *optionalAnchor);
void in___NwStackImpHalt(in___NwStackImp *imp);
inNwOptions *in___NwStackImpOptions(in___NwStackImp *imp);
/* Returns before the options are applied; in___NwStackImpOptions already gives the new ones by
   then. */
void in___NwStackImpSetOptions(in___NwStackImp *imp, inNwOptions *opt);
/* Gives the caller a reference of its own. */
inNwStackState *in___NwStackImpState(in___NwStackImp *imp);
void in___NwStackImpUpdateAddSignalable(in___NwStackImp *imp, pbSignalable *signalable);
void in___NwStackImpUpdateDelSignalable(in___NwStackImp *imp, pbSignalable *signalable);
void in___NwStackImpTraceCompleteAnchor(in___NwStackImp *imp, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___NW_STACK_IMP, in___NwStackImp, in___NwStackImp);

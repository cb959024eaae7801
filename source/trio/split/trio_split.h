/* Trace file rings: the trace of the process in numbered files 00.qjtrace, 01.qjtrace ... of one
   directory, each written by its own backend until its estimate reaches the size; then the next
   file takes over without losing or doubling an event, and after the last the ring overwrites
   00.qjtrace. Each file reads alone: its own header and the replay of the state at its start. A
   configured object of the sort TRIO_SPLIT. */
#pragma once

#include "tr/tr_anchor.h"
#include "trio/split/trio_split_options.h"

PB_EXTERN_C_BEGIN

typedef struct trioSplit trioSplit;

trioSplit *trioSplitCreate(struct trioSplitOptions *opt, trAnchor *optionalAnchor);
void trioSplitTraceCompleteAnchor(trioSplit *split, trAnchor *anchor);

struct trioSplitOptions *trioSplitOptions(trioSplit *split);
void trioSplitSetOptions(trioSplit *split, struct trioSplitOptions *opt);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO_SPLIT, trioSplit, trioSplit);

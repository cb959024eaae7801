/* Option sequences: one parse of an argument vector against an option definition. Each step
   (pbOptSeqNext) consumes items and hands out one option or non-option argument, or fails with
   a negative code and a message. */
#pragma once

#include "pb/base/pb_opt_def.h"

PB_EXTERN_C_BEGIN

typedef struct pbOptSeq pbOptSeq;

/* Results of pbOptSeqNext below 0. The error of the last step holds the message. */
#define PB_OPT_SEQ_ERROR_UNDEFINED ((PB_INT)-1)           /* "%s: option undefined" */
#define PB_OPT_SEQ_ERROR_AMBIGUOUS ((PB_INT)-2)           /* "%s: ambiguous" */
#define PB_OPT_SEQ_ERROR_ARGUMENT_MISSING ((PB_INT)-3)    /* "%s: argument missing" */
#define PB_OPT_SEQ_ERROR_ARGUMENT_DISALLOWED ((PB_INT)-4) /* "%s: argument disallowed" */
#define PB_OPT_SEQ_ERROR_MULTIPLE ((PB_INT)-5)            /* "%s: multiple options disallowed" */
#define PB_OPT_SEQ_ERROR_ABBREVIATED ((PB_INT)-6)         /* "%s: abbreviated option disallowed" */
#define PB_OPT_SEQ_ERROR_NON_OPTION ((PB_INT)-7)          /* "non-option argument disallowed" */
/* A step whose items ran out after ignored options: nothing to hand out, no option, argument or
   error; pbOptSeqHasNext is false afterwards. */
#define PB_OPT_SEQ_NOTHING ((PB_INT)-8)

/* Retains def; the sequence works on its own copy of argv (the caller's vector does not change). */
pbOptSeq *pbOptSeqCreate(pbOptDef *def, pbVector *argv);

PB_BOOL pbOptSeqHasNext(pbOptSeq *seq);
/* One step; argv must not be empty. An option identifier, the arg-only identifier or a code. */
PB_INT pbOptSeqNext(pbOptSeq *seq);

PB_INT pbOptSeqId(pbOptSeq *seq);
PB_INT pbOptSeqIdSecondary(pbOptSeq *seq);

/* The option as written ("-o", "--name" without "=value"), or null for a non-option argument. */
PB_BOOL pbOptSeqHasOpt(pbOptSeq *seq);
pbString *pbOptSeqOpt(pbOptSeq *seq);

PB_BOOL pbOptSeqHasArg(pbOptSeq *seq);
pbObj *pbOptSeqArgObj(pbOptSeq *seq);
pbString *pbOptSeqArgString(pbOptSeq *seq);

/* Typed arguments: 0, 0.0 or false when there is none or it does not count. */
PB_BOOL pbOptSeqArgIsInt(pbOptSeq *seq);
PB_INT pbOptSeqArgInt(pbOptSeq *seq);
PB_BOOL pbOptSeqArgIsReal(pbOptSeq *seq);
PB_REAL pbOptSeqArgReal(pbOptSeq *seq);
PB_BOOL pbOptSeqArgIsBool(pbOptSeq *seq, PB_BOOL allowNumber);
PB_BOOL pbOptSeqArgBool(pbOptSeq *seq, PB_BOOL allowNumber);

PB_BOOL pbOptSeqHasError(pbOptSeq *seq);
pbString *pbOptSeqError(pbOptSeq *seq);

/* The items not yet consumed. */
pbVector *pbOptSeqRemainingArgv(pbOptSeq *seq);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_OPT_SEQ, pbOptSeq, pbOptSeq);

/* Character sources: the generic interface for text input as code points. A source is a read
   function with a closure object; it latches its end and its first failure. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct pbCharSource pbCharSource;

/* Stores up to maxCharCount code points and their number into *charsRead (preset to 0); fewer
   than asked means the end; false reports failure. */
typedef PB_BOOL (*pbCharSourceReadFunc)(pbObj *closure, PB_CHAR *chars, PB_INT maxCharCount, PB_INT *charsRead);

PB_BOOL pbCharSourceEnd(pbCharSource *cs);
PB_BOOL pbCharSourceError(pbCharSource *cs);

/* Appends up to maxCharCount code points (-1: no limit) to *pbs, reading 1024 at most per call
   of the read function; returns how many. Nothing happens once the end is latched. */
PB_INT pbCharSourceRead(pbCharSource *cs, pbString **pbs, PB_INT maxCharCount);
/* One call of the read function into the caller's array of maxCharCount (>= 0) code points,
   whatever the latches say and also for a count of 0; returns how many came. */
PB_INT pbCharSourceReadChars(pbCharSource *cs, PB_CHAR *chars, PB_INT maxCharCount);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_CHAR_SOURCE, pbCharSource, pbCharSource);

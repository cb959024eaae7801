/* Line sources: the generic interface for text input one line at a time. A source is a read
   function with a closure object; it latches its end and first failure and counts the lines. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct pbLineSource pbLineSource;

/* Stores a new string for the next line into *line (preset to null), or leaves null at the end;
   false reports failure. */
typedef PB_BOOL (*pbLineSourceReadFunc)(pbObj *closure, pbString **line);

PB_BOOL pbLineSourceEnd(pbLineSource *ls);
PB_BOOL pbLineSourceError(pbLineSource *ls);
/* Lines delivered, saturating at PB_INT_MAX. */
PB_INT pbLineSourceLinesRead(pbLineSource *ls);

/* The next line, or null at the end; a line is returned even when the read reported failure. */
pbString *pbLineSourceRead(pbLineSource *ls);
/* Up to maxLineCount lines (-1: no limit); callers test pbLineSourceError afterwards. */
pbVector *pbLineSourceReadLines(pbLineSource *ls, PB_INT maxLineCount);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_LINE_SOURCE, pbLineSource, pbLineSource);

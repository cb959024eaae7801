/* NLF line sinks: write lines to a character sink, each followed by one chosen newline. */
#pragma once

#include "pb/io/pb_char_sink.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_nlf_flags.h"

PB_EXTERN_C_BEGIN

typedef struct pbNlfLineSink pbNlfLineSink;

/* The newline written is that of the lowest flag set in flags (none for 0). */
pbNlfLineSink *pbNlfLineSinkCreate(pbCharSink *dest, pbNlfFlags flags);
/* A new line sink writing through nls (its closure); its flush flushes the character sink. */
pbLineSink *pbNlfLineSinkLineSink(pbNlfLineSink *nls);
pbNlfFlags pbNlfLineSinkNlfFlags(pbNlfLineSink *nls);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_NLF_LINE_SINK, pbNlfLineSink, pbNlfLineSink);

/* String character sinks: collect what their character sinks write into one string. */
#pragma once

#include "pb/io/pb_char_sink.h"

PB_EXTERN_C_BEGIN

typedef struct pbStringCharSink pbStringCharSink;

pbStringCharSink *pbStringCharSinkCreate(void);
/* A new character sink appending to scs's string; every such sink appends to the same string,
   and none ever fails. */
pbCharSink *pbStringCharSinkCharSink(pbStringCharSink *scs);
/* The string written so far; later writes do not change it. */
pbString *pbStringCharSinkString(pbStringCharSink *scs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STRING_CHAR_SINK, pbStringCharSink, pbStringCharSink);

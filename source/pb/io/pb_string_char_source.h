/* String character sources: deliver the code points of a string through their character sources. */
#pragma once

#include "pb/io/pb_char_source.h"

PB_EXTERN_C_BEGIN

typedef struct pbStringCharSource pbStringCharSource;

/* Reads src (retained) from its first code point. */
pbStringCharSource *pbStringCharSourceCreate(pbString *src);
/* A new character source reading through scs; every such source shares scs's offset. */
pbCharSource *pbStringCharSourceCharSource(pbStringCharSource *scs);
pbString *pbStringCharSourceString(pbStringCharSource *scs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STRING_CHAR_SOURCE, pbStringCharSource, pbStringCharSource);

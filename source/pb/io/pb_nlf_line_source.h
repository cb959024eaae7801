/* NLF line sources: split the code points of a character source into lines at every enabled
   newline. A CR LF pair split between two reads of the character source is still one newline. */
#pragma once

#include "pb/io/pb_char_source.h"
#include "pb/io/pb_line_source.h"
#include "pb/io/pb_nlf_flags.h"

PB_EXTERN_C_BEGIN

typedef struct pbNlfLineSource pbNlfLineSource;

pbNlfLineSource *pbNlfLineSourceCreate(pbCharSource *src, pbNlfFlags flags);
/* Over a string, through a string character source. */
pbNlfLineSource *pbNlfLineSourceCreateFromString(pbString *pbs, pbNlfFlags flags);
/* A new line source reading through nls (its closure). */
pbLineSource *pbNlfLineSourceLineSource(pbNlfLineSource *nls);
pbNlfFlags pbNlfLineSourceNlfFlags(pbNlfLineSource *nls);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_NLF_LINE_SOURCE, pbNlfLineSource, pbNlfLineSource);

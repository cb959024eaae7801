/* Strings: the system's one text type, a sequence of code points with copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

struct pbString {
    pbObj obj;
    PB_INT length;
    PB_INT fspace;
    PB_INT bspace;
    PB_CHAR *chars;
    PB_CHAR inlineChars[64];
};

pbString *pbStringCreate(void);
pbString *pbStringCreateFromCstr(const char *text, PB_INT length);
pbString *pbStringCreateFromCharsCopy(const PB_CHAR *chars, PB_INT length);
PB_INT pbStringLength(pbString *pbs);
const PB_CHAR *pbStringBacking(pbString *pbs);
PB_CHAR pbStringCharAt(pbString *pbs, PB_INT idx);
void pbStringAppend(pbString **pbs, pbString *src);
void pbStringAppendChars(pbString **pbs, const PB_CHAR *chars, PB_INT length);
void pbStringAppendCstr(pbString **pbs, const char *text, PB_INT length);
PB_BOOL pbStringEqualsCstr(pbString *pbs, const char *text, PB_INT length);
char *pbStringConvertToCstr(pbString *pbs, PB_BOOL addNul, PB_INT *length);

void pb___StringStartup(void);
void pb___StringShutdown(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STRING, pbString, pbString)

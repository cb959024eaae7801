/* The Format variants of string creation and insertion: the text comes from the formatter
   (pb_format_arg_list.h lists the directives). The Cstr forms take the format as UTF-8 bytes, the
   Wcstr forms as wide units, each with a length (-1 = up to the NUL). */
#pragma once

#include <stdarg.h>

#include "pb/base/pb_string.h"

/* Declares formatted text for pbString in four operations: creating a string, inserting at an
   index, prepending and appending. Each takes its format in one of three forms and its arguments
   either directly or as a va_list. The creating functions return a string, while the others take
   the address of the caller's string pointer, so a call can leave another object there. */
PB_EXTERN_C_BEGIN

pbString *pbStringCreateFromFormat(pbString *fmt, ...);
/* Treat argList as used up after the call: by the C rules its value may be indeterminate then, so
   the caller ends it with va_end and needs a va_copy to format twice. */
pbString *pbStringCreateFromFormatArgList(pbString *fmt, va_list argList);
/* fmtLength comes before the variadic arguments and must be passed even for a NUL-terminated
   format, as -1; if it is left out, the first argument is taken for the length. */
pbString *pbStringCreateFromFormatCstr(const char *fmt, PB_INT fmtLength, ...);
pbString *pbStringCreateFromFormatCstrArgList(const char *fmt, PB_INT fmtLength, va_list argList);
pbString *pbStringCreateFromFormatWcstr(const PB_CHAR *fmt, PB_INT fmtLength, ...);
pbString *pbStringCreateFromFormatWcstrArgList(const PB_CHAR *fmt, PB_INT fmtLength, va_list argList);

void pbStringInsertFormat(pbString **pbs, PB_INT idx, pbString *fmt, ...);
void pbStringInsertFormatArgList(pbString **pbs, PB_INT idx, pbString *fmt, va_list argList);
void pbStringInsertFormatCstr(pbString **pbs, PB_INT idx, const char *fmt, PB_INT fmtLength, ...);
void pbStringInsertFormatCstrArgList(pbString **pbs, PB_INT idx, const char *fmt, PB_INT fmtLength, va_list argList);
void pbStringInsertFormatWcstr(pbString **pbs, PB_INT idx, const PB_CHAR *fmt, PB_INT fmtLength, ...);
void pbStringInsertFormatWcstrArgList(pbString **pbs, PB_INT idx, const PB_CHAR *fmt, PB_INT fmtLength,
                                      va_list argList);

void pbStringPrependFormat(pbString **pbs, pbString *fmt, ...);
void pbStringPrependFormatArgList(pbString **pbs, pbString *fmt, va_list argList);
void pbStringPrependFormatCstr(pbString **pbs, const char *fmt, PB_INT fmtLength, ...);
void pbStringPrependFormatCstrArgList(pbString **pbs, const char *fmt, PB_INT fmtLength, va_list argList);
void pbStringPrependFormatWcstr(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, ...);
void pbStringPrependFormatWcstrArgList(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList);

void pbStringAppendFormat(pbString **pbs, pbString *fmt, ...);
void pbStringAppendFormatArgList(pbString **pbs, pbString *fmt, va_list argList);
void pbStringAppendFormatCstr(pbString **pbs, const char *fmt, PB_INT fmtLength, ...);
void pbStringAppendFormatCstrArgList(pbString **pbs, const char *fmt, PB_INT fmtLength, va_list argList);
void pbStringAppendFormatWcstr(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, ...);
void pbStringAppendFormatWcstrArgList(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList);

PB_EXTERN_C_END

/* The internal functions of pb_runtime_print.h that the loader program and the test modules bind. */
#pragma once

#include "pb/runtime/pb_runtime_print.h"

PB_EXTERN_C_BEGIN

void pb___RuntimePrintChars(const PB_CHAR *chs, PB_INT chsLength);
void pb___RuntimePrint(pbString *pbs);
void pb___RuntimePrintCstr(const char *cstr, PB_INT cstrLength);
void pb___RuntimePrintWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength);
void pb___RuntimePrintFormat(pbString *format, ...);
void pb___RuntimePrintFormatArgList(pbString *format, va_list args);
void pb___RuntimePrintFormatCstr(const char *format, PB_INT formatLength, ...);
void pb___RuntimePrintFormatCstrArgList(const char *format, PB_INT formatLength, va_list args);
void pb___RuntimePrintFormatWcstr(const PB_CHAR *format, PB_INT formatLength, ...);
void pb___RuntimePrintFormatWcstrArgList(const PB_CHAR *format, PB_INT formatLength, va_list args);
/* Each element's text form as one line. */
void pb___RuntimePrintLines(pbVector *lines);
/* A line sink whose lines are printed. */
pbLineSink *pb___RuntimePrintLineSinkCreate(void);
/* A message sink whose messages are printed in their text form. */
pbMessageSink *pb___RuntimePrintMessageSinkCreate(void);

PB_EXTERN_C_END

/* Messages: a level, an optional location and a text, as tools write them to a message sink.
   Messages are values: setters copy on write. */
#pragma once

#include <stdarg.h>

#include "pb/io/pb_message_level.h"
#include "pb/runtime/pb_sort.h"

/* Offers a message value that is built once, passed around by reference and changed through
   setters. Creation accepts the text as a string object, as narrow or wide characters, or as a
   format with arguments. Readers take the message itself, while setters take the address of the
   caller's pointer, because an edit to a shared message replaces that pointer. */
PB_EXTERN_C_BEGIN

typedef struct pbMessage pbMessage;
typedef struct pbLocation pbLocation;

/* The level must satisfy PB_MESSAGE_LEVEL_OK. The location may be null; the text may not. */
pbMessage *pbMessageCreate(PB_INT level, pbLocation *location, pbString *text);
pbMessage *pbMessageCreateCstr(PB_INT level, pbLocation *location, const char *text, PB_INT textLength);
pbMessage *pbMessageCreateWcstr(PB_INT level, pbLocation *location, const PB_CHAR *text, PB_INT textLength);
pbMessage *pbMessageCreateFormat(PB_INT level, pbLocation *location, pbString *format, ...);
pbMessage *pbMessageCreateFormatArgList(PB_INT level, pbLocation *location, pbString *format, va_list args);
pbMessage *pbMessageCreateFormatCstr(PB_INT level, pbLocation *location, const char *format, PB_INT formatLength,
                                     ...);
pbMessage *pbMessageCreateFormatCstrArgList(PB_INT level, pbLocation *location, const char *format,
                                            PB_INT formatLength, va_list args);
pbMessage *pbMessageCreateFormatWcstr(PB_INT level, pbLocation *location, const PB_CHAR *format,
                                      PB_INT formatLength, ...);
pbMessage *pbMessageCreateFormatWcstrArgList(PB_INT level, pbLocation *location, const PB_CHAR *format,
                                             PB_INT formatLength, va_list args);
pbMessage *pbMessageCreateFrom(pbMessage *source);

PB_INT pbMessageLevel(pbMessage *msg);
void pbMessageSetLevel(pbMessage **msg, PB_INT level);
/* A new reference that the caller releases, or null when there is no location. */
pbLocation *pbMessageLocation(pbMessage *msg);
PB_BOOL pbMessageHasLocation(pbMessage *msg);
/* Needs a location; pbMessageDelLocation is the way to remove one. */
void pbMessageSetLocation(pbMessage **msg, pbLocation *loc);
void pbMessageDelLocation(pbMessage **msg);
pbString *pbMessageText(pbMessage *msg);
void pbMessageSetText(pbMessage **msg, pbString *text);

PB_EXTERN_C_END

/* pbMessageToString gives "location: warning: text" (parts that are empty are left out). */
PB_TYPE_DECLARE(pb, PB_MESSAGE, pbMessage, pbMessage);

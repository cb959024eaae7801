/* Trace streams: the trace of one component. Messages, named properties (four of them mirrored in
   the stream: payload type, notable, flag, configuration) and marks; the stream is entered in the
   trace system at creation and ends there at its last release. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "tr/tr_stream_flag.h"

/* Gives components a C interface for recording what happens to them in a trace. The calls take a
   stream handle, and what they record goes to the trace system, which files it under the stream's
   slot index and passes it to the registered backends. Properties stay with the stream and are
   replayed to a backend that registers later, while messages are passed on once and not kept. The
   functions come in families whose members differ in how names, texts and formats are written. */
PB_EXTERN_C_BEGIN

typedef struct trStream trStream;
/* Declared without their contents, so code that includes this header can hold and pass pointers to
   these types but cannot reach into them. */
typedef struct trMark trMark;
typedef struct trPropertyValue trPropertyValue;
typedef struct pbIdentifier pbIdentifier;
typedef struct pbBuffer pbBuffer;
typedef struct pbStore pbStore;

/* The trace system takes a new stream only after its first time synchronisation and only with a
   title that is not null; it aborts otherwise. */
trStream *trStreamCreate(pbString *title);
trStream *trStreamCreateCstr(const char *title, PB_INT length);
trStream *trStreamCreateWcstr(const PB_CHAR *title, PB_INT length);

pbIdentifier *trStreamIdentifier(trStream *trs);
pbString *trStreamTitle(trStream *trs);

/* Texts are ordinary messages: not high-volume, no payload. The Cstr and Wcstr forms convert
   only while a backend listens; the Format forms format first in any case. */
void trStreamText(trStream *trs, pbString *text);
/* The trace system stamps a message when it arrives there, so the time in the trace is that of the
   call and not one given by the caller. */
void trStreamTextCstr(trStream *trs, const char *text, PB_INT length);
void trStreamTextWcstr(trStream *trs, const PB_CHAR *text, PB_INT length);
void trStreamTextFormat(trStream *trs, pbString *format, ...);
/* The length belongs to the format and not to the finished text. The compiler does not convert the
   arguments after it to what the format expects, so integers need a cast to the exact type, such
   as PB_INT. */
void trStreamTextFormatCstr(trStream *trs, const char *format, PB_INT length, ...);
void trStreamTextFormatWcstr(trStream *trs, const PB_CHAR *format, PB_INT length, ...);

/* A payload needs the stream's payload type to be set first. */
void trStreamMessage(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, pbString *text);
/* High-volume messages reach just the backends that did not ask to ignore them at registration;
   ordinary ones are not filtered that way. A backend that takes marked streams alone gets either
   kind only while the stream is marked. */
void trStreamMessageCstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const char *text, PB_INT length);
void trStreamMessageWcstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const PB_CHAR *text,
                          PB_INT length);
void trStreamMessageFormat(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, pbString *format, ...);
void trStreamMessageFormatCstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const char *format,
                               PB_INT length, ...);
void trStreamMessageFormatWcstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const PB_CHAR *format,
                                PB_INT length, ...);

/* Properties, the name as pbString, UTF-8 text or wide string; the typed forms build the value. */
void trStreamSetProperty(trStream *trs, pbString *prop, trPropertyValue *value);
/* In the trace system a property name must pass the camel-case check, or the call aborts. Setting
   a value equal to the stored one changes nothing there: the old timestamp stays and no backend is
   called. */
void trStreamSetPropertyBool(trStream *trs, pbString *prop, PB_BOOL value);
void trStreamSetPropertyInt(trStream *trs, pbString *prop, PB_INT value);
void trStreamSetPropertyString(trStream *trs, pbString *prop, pbString *value);
void trStreamSetPropertyStringFormat(trStream *trs, pbString *prop, pbString *format, ...);
void trStreamSetPropertyStringFormatCstr(trStream *trs, pbString *prop, const char *format, PB_INT length, ...);
void trStreamSetPropertyStringFormatWcstr(trStream *trs, pbString *prop, const PB_CHAR *format, PB_INT length,
                                          ...);
void trStreamSetPropertyBuffer(trStream *trs, pbString *prop, pbBuffer *value);
void trStreamSetPropertyStore(trStream *trs, pbString *prop, pbStore *value);

/* Here propLength measures the name. It comes straight after the name, ahead of the value. */
void trStreamSetPropertyCstr(trStream *trs, const char *prop, PB_INT propLength, trPropertyValue *value);
void trStreamSetPropertyCstrBool(trStream *trs, const char *prop, PB_INT propLength, PB_BOOL value);
void trStreamSetPropertyCstrInt(trStream *trs, const char *prop, PB_INT propLength, PB_INT value);
void trStreamSetPropertyCstrString(trStream *trs, const char *prop, PB_INT propLength, pbString *value);
void trStreamSetPropertyCstrStringFormat(trStream *trs, const char *prop, PB_INT propLength, pbString *format,
                                         ...);
/* Two lengths are passed: propLength goes with the name, length with the format. Both are PB_INT,
   so the compiler does not notice if they are swapped. */
void trStreamSetPropertyCstrStringFormatCstr(trStream *trs, const char *prop, PB_INT propLength,
                                             const char *format, PB_INT length, ...);
void trStreamSetPropertyCstrStringFormatWcstr(trStream *trs, const char *prop, PB_INT propLength,
                                              const PB_CHAR *format, PB_INT length, ...);
void trStreamSetPropertyCstrBuffer(trStream *trs, const char *prop, PB_INT propLength, pbBuffer *value);
void trStreamSetPropertyCstrStore(trStream *trs, const char *prop, PB_INT propLength, pbStore *value);

void trStreamSetPropertyWcstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength, trPropertyValue *value);
void trStreamSetPropertyWcstrBool(trStream *trs, const PB_CHAR *prop, PB_INT propLength, PB_BOOL value);
void trStreamSetPropertyWcstrInt(trStream *trs, const PB_CHAR *prop, PB_INT propLength, PB_INT value);
void trStreamSetPropertyWcstrString(trStream *trs, const PB_CHAR *prop, PB_INT propLength, pbString *value);
void trStreamSetPropertyWcstrStringFormat(trStream *trs, const PB_CHAR *prop, PB_INT propLength,
                                          pbString *format, ...);
void trStreamSetPropertyWcstrStringFormatCstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength,
                                              const char *format, PB_INT length, ...);
void trStreamSetPropertyWcstrStringFormatWcstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength,
                                               const PB_CHAR *format, PB_INT length, ...);
void trStreamSetPropertyWcstrBuffer(trStream *trs, const PB_CHAR *prop, PB_INT propLength, pbBuffer *value);
void trStreamSetPropertyWcstrStore(trStream *trs, const PB_CHAR *prop, PB_INT propLength, pbStore *value);

/* Deleting a name the stream does not hold has no effect in the trace system, and no backend hears
   of it. The name must pass the same camel-case check as for setting. */
void trStreamDelProperty(trStream *trs, pbString *prop);
void trStreamDelPropertyCstr(trStream *trs, const char *prop, PB_INT propLength);
void trStreamDelPropertyWcstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength);

/* The special properties, mirrored so that repeating a value does not reach the trace system. */
pbString *trStreamPayloadType(trStream *trs);
PB_BOOL trStreamHasPayloadType(trStream *trs);
void trStreamSetPayloadType(trStream *trs, pbString *payloadType);
void trStreamSetPayloadTypeCstr(trStream *trs, const char *payloadType, PB_INT length);
void trStreamSetPayloadTypeWcstr(trStream *trs, const PB_CHAR *payloadType, PB_INT length);
void trStreamDelPayloadType(trStream *trs);

PB_BOOL trStreamNotable(trStream *trs);
void trStreamSetNotable(trStream *trs);
void trStreamDelNotable(trStream *trs);

/* 0..7 (TR_STREAM_FLAG_...) or -1 for none. */
PB_INT trStreamFlag(trStream *trs);
/* Do not use the flag's value as a truth test: green is 0 and would read as false, while none is
   -1 and would read as true. */
PB_BOOL trStreamHasFlag(trStream *trs);
/* TR_STREAM_FLAG_OK tells whether a number lies in the range of the flags. */
void trStreamSetFlag(trStream *trs, PB_INT flag);
void trStreamDelFlag(trStream *trs);

pbStore *trStreamConfiguration(trStream *trs);
PB_BOOL trStreamHasConfiguration(trStream *trs);
void trStreamSetConfiguration(trStream *trs, pbStore *configuration);
void trStreamDelConfiguration(trStream *trs);

/* Marks, relayed along the stream's links by the trace system. */
void trStreamSetExplicitMark(trStream *trs, trMark *mark);
/* The trace system drops the explicit marks a stream still has when it ends, and lowers the
   explicit count of each such mark. */
void trStreamDelExplicitMark(trStream *trs, trMark *mark);
PB_BOOL trStreamHasExplicitMark(trStream *trs, trMark *mark);
/* The trace system keeps relayed marks in a dictionary apart from the explicit ones, so the two
   questions are separate. */
PB_BOOL trStreamHasRelayedMark(trStream *trs, trMark *mark);

PB_EXTERN_C_END

PB_TYPE_DECLARE(tr, TR_STREAM, trStream, trStream);

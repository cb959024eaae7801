/* Trace anchors: the first half of a link between two streams. An anchor is made on one stream
   and completed, once, with another stream; completion sets the link in the trace system. An
   annotated anchor released uncompleted empties its annotation's slot at its stream. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "tr/tr_anchor_flags.h"

PB_EXTERN_C_BEGIN

typedef struct trAnchor trAnchor;
typedef struct trStream trStream;

/* anchorFlags: one direction (TR_ANCHOR_FLAG_OUTGOING or _INCOMING) and one link flag. */
trAnchor *trAnchorCreate(trStream *trs, PB_INT anchorFlags);
trAnchor *trAnchorCreateWithAnnotation(trStream *trs, PB_INT anchorFlags, pbString *annotation);
trAnchor *trAnchorCreateWithAnnotationCstr(trStream *trs, PB_INT anchorFlags, const char *annotation,
                                           PB_INT length);
trAnchor *trAnchorCreateWithAnnotationWcstr(trStream *trs, PB_INT anchorFlags, const PB_CHAR *annotation,
                                            PB_INT length);
trAnchor *trAnchorCreateWithAnnotationFormat(trStream *trs, PB_INT anchorFlags, pbString *format, ...);
trAnchor *trAnchorCreateWithAnnotationFormatCstr(trStream *trs, PB_INT anchorFlags, const char *format,
                                                 PB_INT length, ...);
trAnchor *trAnchorCreateWithAnnotationFormatWcstr(trStream *trs, PB_INT anchorFlags, const PB_CHAR *format,
                                                  PB_INT length, ...);

/* A second completion aborts. */
void trAnchorComplete(trAnchor *anchor, trStream *trs);
void trAnchorCompleteWithAnnotation(trAnchor *anchor, trStream *trs, pbString *annotation);
void trAnchorCompleteWithAnnotationCstr(trAnchor *anchor, trStream *trs, const char *annotation, PB_INT length);
void trAnchorCompleteWithAnnotationWcstr(trAnchor *anchor, trStream *trs, const PB_CHAR *annotation,
                                         PB_INT length);
void trAnchorCompleteWithAnnotationFormat(trAnchor *anchor, trStream *trs, pbString *format, ...);
void trAnchorCompleteWithAnnotationFormatCstr(trAnchor *anchor, trStream *trs, const char *format, PB_INT length,
                                              ...);
void trAnchorCompleteWithAnnotationFormatWcstr(trAnchor *anchor, trStream *trs, const PB_CHAR *format,
                                               PB_INT length, ...);

PB_EXTERN_C_END

PB_TYPE_DECLARE(tr, TR_ANCHOR, trAnchor, trAnchor);

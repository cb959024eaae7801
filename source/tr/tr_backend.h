/* Trace backends: eleven functions and a closure that receive every trace event of the process,
   registered with the trace system for as long as the handle lives. A new backend may replace an
   earlier one in one step, so no event is lost or doubled between them. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbIdentifier pbIdentifier;
typedef struct pbString pbString;
typedef struct pbTime pbTime;
typedef struct trPropertyValue trPropertyValue;
typedef struct tr___BackendImp tr___BackendImp;

/* What the start function returns; only these two bits count. */
#define TR_BACKEND_FLAG_MARKED ((PB_INT)1)
#define TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES ((PB_INT)2)

/* Every function receives the closure first; all are called with the trace system's lock held, so
   none may call a trace operation. Timestamps are monotonic milliseconds, indices stream slots. */
typedef PB_INT (*trBackendStartFunc)(pbObj *closure, pbIdentifier *systemIdentifier);
typedef void (*trBackendEndFunc)(pbObj *closure);
typedef void (*trBackendTimeSyncFunc)(pbObj *closure, PB_INT timestamp, pbTime *tm, PB_INT utcOffset);
typedef void (*trBackendStreamStartFunc)(pbObj *closure, PB_INT timestamp, PB_INT idx, pbIdentifier *ident,
                                         pbString *title);
typedef void (*trBackendStreamEndFunc)(pbObj *closure, PB_INT timestamp, PB_INT idx);
typedef void (*trBackendStreamSetPropertyFunc)(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop,
                                               trPropertyValue *value);
typedef void (*trBackendStreamDelPropertyFunc)(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop);
typedef void (*trBackendStreamMessageFunc)(pbObj *closure, PB_INT timestamp, PB_INT idx, PB_BOOL highVolume,
                                           pbBuffer *payload, pbString *text);
typedef void (*trBackendStreamSetLinkFunc)(pbObj *closure, PB_INT timestamp, PB_INT srcIdx,
                                           pbString *srcAnnotation, PB_INT destIdx, pbString *destAnnotation,
                                           PB_INT linkFlags);
typedef void (*trBackendStreamDelLinkFunc)(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *annotation);
typedef void (*trBackendToolSpecificDataFunc)(pbObj *closure, pbString *toolIdentifier, pbString *function,
                                              pbBuffer *argument);

typedef struct trBackend trBackend;

/* Registers a new backend (start, time synchronisation, replay of the live streams, "qjwo"/"trLive")
   and, in the same hold of the trace system's lock, unregisters predecessor's backend (its end). */
trBackend *trBackendCreate(trBackendStartFunc startFunc, trBackendEndFunc endFunc,
                           trBackendTimeSyncFunc timeSyncFunc, trBackendStreamStartFunc streamStartFunc,
                           trBackendStreamEndFunc streamEndFunc,
                           trBackendStreamSetPropertyFunc streamSetPropertyFunc,
                           trBackendStreamDelPropertyFunc streamDelPropertyFunc,
                           trBackendStreamMessageFunc streamMessageFunc,
                           trBackendStreamSetLinkFunc streamSetLinkFunc,
                           trBackendStreamDelLinkFunc streamDelLinkFunc,
                           trBackendToolSpecificDataFunc toolSpecificDataFunc, pbObj *closure,
                           trBackend *predecessor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(tr, TR_BACKEND, trBackend, trBackend);

/* The backend record: the eleven functions and the closure that the trace system registers and keys
   its backend sets by, with one checked call wrapper per function. */
#pragma once

#include "tr/tr_backend.h"

/* Splits a backend into two objects: a record with the functions and closure, and the public
   handle that refers to it. The trace system calls the backend through the record's wrappers,
   while the owner holds just the handle. A record is complete once created, with the functions all
   set and the closure optional. A predecessor and its successor each have a record of their own,
   which lets the trace system swap one for the other. */
PB_EXTERN_C_BEGIN

struct tr___BackendImp {
    /* First member, so that the free function can cast a pbObj pointer to the record. */
    pbObj obj;
    trBackendStartFunc startFunc;
    trBackendEndFunc endFunc;
    trBackendTimeSyncFunc timeSyncFunc;
    trBackendStreamStartFunc streamStartFunc;
    trBackendStreamEndFunc streamEndFunc;
    trBackendStreamSetPropertyFunc streamSetPropertyFunc;
    trBackendStreamDelPropertyFunc streamDelPropertyFunc;
    trBackendStreamMessageFunc streamMessageFunc;
    trBackendStreamSetLinkFunc streamSetLinkFunc;
    trBackendStreamDelLinkFunc streamDelLinkFunc;
    trBackendToolSpecificDataFunc toolSpecificDataFunc;
    pbObj *closure; /* retained; may be null */
};

/* The returned reference belongs to the caller; the creating functions of the handle move it into
   imp. */
tr___BackendImp *tr___BackendImpCreate(trBackendStartFunc startFunc, trBackendEndFunc endFunc,
                                       trBackendTimeSyncFunc timeSyncFunc,
                                       trBackendStreamStartFunc streamStartFunc,
                                       trBackendStreamEndFunc streamEndFunc,
                                       trBackendStreamSetPropertyFunc streamSetPropertyFunc,
                                       trBackendStreamDelPropertyFunc streamDelPropertyFunc,
                                       trBackendStreamMessageFunc streamMessageFunc,
                                       trBackendStreamSetLinkFunc streamSetLinkFunc,
                                       trBackendStreamDelLinkFunc streamDelLinkFunc,
                                       trBackendToolSpecificDataFunc toolSpecificDataFunc, pbObj *closure);

/* The call wrappers of the trace system: each checks its arguments, then calls the function with the
   closure. Start returns the function's flags masked to the two that count. */
PB_INT tr___BackendImpStart(tr___BackendImp *imp, pbIdentifier *ident);
void tr___BackendImpEnd(tr___BackendImp *imp);
/* timestamp must not be negative, and utcOffset must lie within -86400 to 86400. */
void tr___BackendImpTimeSync(tr___BackendImp *imp, PB_INT timestamp, pbTime *tm, PB_INT utcOffset);
void tr___BackendImpStreamStart(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbIdentifier *ident,
                                pbString *title);
void tr___BackendImpStreamEnd(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx);
void tr___BackendImpStreamSetProperty(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbString *prop,
                                      trPropertyValue *value);
void tr___BackendImpStreamDelProperty(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbString *prop);
/* payload may be null, text may not; any nonzero highVolume arrives as PB_TRUE. */
void tr___BackendImpStreamMessage(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, PB_BOOL highVolume,
                                  pbBuffer *payload, pbString *text);
/* Either annotation may be null; linkFlags is exactly one link flag, without an anchor's direction
   bits. */
void tr___BackendImpStreamSetLink(tr___BackendImp *imp, PB_INT timestamp, PB_INT sourceIdx,
                                  pbString *srcAnnotation, PB_INT destIdx, pbString *destAnnotation,
                                  PB_INT linkFlags);
void tr___BackendImpStreamDelLink(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbString *annotation);
/* Both names must be non-null and pass the camel-case check. */
void tr___BackendImpToolSpecificData(tr___BackendImp *imp, pbString *toolIdentifier, pbString *function,
                                     pbBuffer *argument);

PB_EXTERN_C_END

PB_TYPE_DECLARE(tr, TR___BACKEND_IMP, tr___BackendImp, tr___BackendImp);

PB_EXTERN_C_BEGIN

typedef struct trBackend {
    pbObj obj;
    /* Owned reference, dropped by backendFree after unregistering; null here makes that free do
       nothing. */
    tr___BackendImp *imp;
} trBackend;

PB_EXTERN_C_END

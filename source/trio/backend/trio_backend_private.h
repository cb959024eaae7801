/* The trace backend's implementation: the public object forwards to it, and it lives on after the
   public object until its process has written the queue and halted. */
#pragma once

#include "trio/backend/trio_backend.h"

PB_EXTERN_C_BEGIN

typedef struct trio___BackendImp trio___BackendImp;

trio___BackendImp *trio___BackendImpCreate(pbByteSink *byteSink, trioVersion version, trioFlags flags,
                                           trio___BackendImp *predecessor);
/* Unregisters (the trace system then ends the backend unless a successor replaced it). */
void trio___BackendImpHalt(trio___BackendImp *imp);

/* For a ring: at the watermark the writer whose event reached it hands over to a new backend of the
   same version, flags and watermark, which does so in turn; it waits for its sink. */
void trio___BackendImpSetHandOver(trio___BackendImp *imp);
/* The successor made at the watermark (the caller owns it), or null; either way no successor
   comes after this call. */
trio___BackendImp *trio___BackendImpTakeSuccessor(trio___BackendImp *imp);
PB_BOOL trio___BackendImpHasSuccessor(trio___BackendImp *imp);
/* Gives a successor its sink, once. */
void trio___BackendImpSetSink(trio___BackendImp *imp, pbByteSink *byteSink);

trioVersion trio___BackendImpVersion(trio___BackendImp *imp);
trioFlags trio___BackendImpFlags(trio___BackendImp *imp);
pbIdentifier *trio___BackendImpIdentifier(trio___BackendImp *imp);
pbSignal *trio___BackendImpErrorSignal(trio___BackendImp *imp);
pbSignal *trio___BackendImpWatermarkReachedSignal(trio___BackendImp *imp);
/* Asserted once the process wrote the end, flushed and let go of the sink. */
pbSignal *trio___BackendImpClosedSignal(trio___BackendImp *imp);
PB_INT trio___BackendImpWatermark(trio___BackendImp *imp);
void trio___BackendImpSetWatermark(trio___BackendImp *imp, PB_INT watermark);
void trio___BackendImpDelWatermark(trio___BackendImp *imp);

/* The closed signal (new reference), which outlives the public object: an owner that released a
   backend opens the same file again only once it is asserted. */
pbSignal *trio___BackendClosedSignal(trioBackend *backend);

/* The same on the public object; the successor comes as a new public object. */
void trio___BackendSetHandOver(trioBackend *backend);
trioBackend *trio___BackendTakeSuccessor(trioBackend *backend);
PB_BOOL trio___BackendHasSuccessor(trioBackend *backend);
void trio___BackendSetSink(trioBackend *backend, pbByteSink *byteSink);

/* For tests: how many empty chunks the backend keeps for reuse. */
PB_INT trio___BackendImpDbgFreeChunks(trio___BackendImp *imp);
PB_INT trio___BackendDbgFreeChunks(trioBackend *backend);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO___BACKEND_IMP, trio___BackendImp, trio___BackendImp);

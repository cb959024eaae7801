/* Trace backends: the trace system's events as the binary trace format on a byte sink. The
   callbacks only queue; a process on the domain "TRIO" encodes and writes. The owner hears of a
   failed write and of a watermark on the amount queued, and replaces the backend on either; a new
   backend can take over from an old one without losing or doubling an event. */
#pragma once

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_byte_sink.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"

PB_EXTERN_C_BEGIN

typedef struct trioBackend trioBackend;

/* Registers with the trace system; with a predecessor, in place of it in one step. */
trioBackend *trioBackendCreate(pbByteSink *byteSink, trioVersion version, trioFlags flags, trioBackend *predecessor);

trioVersion trioBackendVersion(trioBackend *backend);
trioFlags trioBackendFlags(trioBackend *backend);
/* Made new for each backend and written into its header. */
pbIdentifier *trioBackendIdentifier(trioBackend *backend);

/* Set for good once a write failed and the queue has drained. */
PB_BOOL trioBackendError(trioBackend *backend);
void trioBackendErrorAddSignalable(trioBackend *backend, pbSignalable *signalable);
void trioBackendErrorDelSignalable(trioBackend *backend, pbSignalable *signalable);

/* A limit of the bytes estimated for the events queued since registration (-1: none). Reaching
   it asserts the watermark-reached signal, which stays asserted. */
PB_INT trioBackendWatermark(trioBackend *backend);
PB_BOOL trioBackendHasWatermark(trioBackend *backend);
void trioBackendSetWatermark(trioBackend *backend, PB_INT watermark);
void trioBackendDelWatermark(trioBackend *backend);
PB_BOOL trioBackendWatermarkReached(trioBackend *backend);
void trioBackendWatermarkReachedAddSignalable(trioBackend *backend, pbSignalable *signalable);
void trioBackendWatermarkReachedDelSignalable(trioBackend *backend, pbSignalable *signalable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO_BACKEND, trioBackend, trioBackend);

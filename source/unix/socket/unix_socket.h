/* A stream connection over a Unix domain socket, connected to a path or over an accepted descriptor,
   with its state in signals: active once writable, remote terminated once a read saw the peer's end,
   end (with error on a failure) once both directions are closed. Releasing it halts its process. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_path.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct unixSocket unixSocket;

unixSocket *unixSocketTryCreate(pbPath *path, trAnchor *anchor);
void unixSocketTraceCompleteAnchor(unixSocket *socket, trAnchor *anchor);
pbPath *unixSocketPath(unixSocket *socket);

PB_BOOL unixSocketActive(unixSocket *socket);
void unixSocketActiveAddSignalable(unixSocket *socket, pbSignalable *signalable);
void unixSocketActiveDelSignalable(unixSocket *socket, pbSignalable *signalable);
PB_BOOL unixSocketEnd(unixSocket *socket);
void unixSocketEndAddSignalable(unixSocket *socket, pbSignalable *signalable);
void unixSocketEndDelSignalable(unixSocket *socket, pbSignalable *signalable);
PB_BOOL unixSocketError(unixSocket *socket);
void unixSocketErrorAddSignalable(unixSocket *socket, pbSignalable *signalable);
void unixSocketErrorDelSignalable(unixSocket *socket, pbSignalable *signalable);
PB_BOOL unixSocketRemoteTerminated(unixSocket *socket);
void unixSocketRemoteTerminatedAddSignalable(unixSocket *socket, pbSignalable *signalable);
void unixSocketRemoteTerminatedDelSignalable(unixSocket *socket, pbSignalable *signalable);

/* True with 0 bytes at the peer's end; false on EAGAIN or an error (which ends the connection). */
PB_BOOL unixSocketRead(unixSocket *socket, pbBuffer **buf, PB_INT maxByteCount, PB_INT *bytesRead);
PB_BOOL unixSocketReadBytes(unixSocket *socket, void *bytes, PB_INT maxByteCount, PB_INT *bytesRead);
PB_BOOL unixSocketReadable(unixSocket *socket);
void unixSocketReadableAddAlertable(unixSocket *socket, pbAlertable *alertable);
void unixSocketReadableDelAlertable(unixSocket *socket, pbAlertable *alertable);
/* True with 0 bytes written while the connection is not usable yet. */
PB_BOOL unixSocketWrite(unixSocket *socket, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount, PB_INT *bytesWritten);
PB_BOOL unixSocketWriteBytes(unixSocket *socket, const void *bytes, PB_INT byteCount, PB_INT *bytesWritten);
PB_BOOL unixSocketWritable(unixSocket *socket);
void unixSocketWritableAddAlertable(unixSocket *socket, pbAlertable *alertable);
void unixSocketWritableDelAlertable(unixSocket *socket, pbAlertable *alertable);

/* Shuts the write side down (once); the end follows when the peer has closed its side too. */
void unixSocketTerminate(unixSocket *socket);
PB_BOOL unixSocketTerminated(unixSocket *socket);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX_SOCKET, unixSocket, unixSocket);

/* The implementation of a Unix domain socket: the connection's file and a process that keeps its
   state (active, remote terminated, end, error) in signals. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_path.h"
#include "tr/tr_anchor.h"
#include "unix/socket/unix_socket.h"

PB_EXTERN_C_BEGIN

typedef struct unix___SocketImp unix___SocketImp;

/* Connects to the path when fd is -1, else wraps the accepted fd (closed on failure). */
unix___SocketImp *unix___SocketImpTryCreate(pbPath *path, int fd, trAnchor *anchor);
void unix___SocketImpHalt(unix___SocketImp *imp);
void unix___SocketImpTraceCompleteAnchor(unix___SocketImp *imp, trAnchor *anchor);
pbPath *unix___SocketImpPath(unix___SocketImp *imp);

/* The four state signals. */
typedef enum { UNIX___SOCKET_ACTIVE, UNIX___SOCKET_END, UNIX___SOCKET_ERROR, UNIX___SOCKET_REMOTE_TERMINATED } unix___SocketState;
PB_BOOL unix___SocketImpState(unix___SocketImp *imp, unix___SocketState state);
void unix___SocketImpStateAddSignalable(unix___SocketImp *imp, unix___SocketState state, pbSignalable *signalable);
void unix___SocketImpStateDelSignalable(unix___SocketImp *imp, unix___SocketState state, pbSignalable *signalable);

PB_BOOL unix___SocketImpRead(unix___SocketImp *imp, pbBuffer **buf, PB_INT maxByteCount, PB_INT *bytesRead);
PB_BOOL unix___SocketImpReadBytes(unix___SocketImp *imp, void *bytes, PB_INT maxByteCount, PB_INT *bytesRead);
PB_BOOL unix___SocketImpReadable(unix___SocketImp *imp);
void unix___SocketImpReadableAddAlertable(unix___SocketImp *imp, pbAlertable *alertable);
void unix___SocketImpReadableDelAlertable(unix___SocketImp *imp, pbAlertable *alertable);
PB_BOOL unix___SocketImpWrite(unix___SocketImp *imp, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                              PB_INT *bytesWritten);
PB_BOOL unix___SocketImpWriteBytes(unix___SocketImp *imp, const void *bytes, PB_INT byteCount, PB_INT *bytesWritten);
PB_BOOL unix___SocketImpWritable(unix___SocketImp *imp);
void unix___SocketImpWritableAddAlertable(unix___SocketImp *imp, pbAlertable *alertable);
void unix___SocketImpWritableDelAlertable(unix___SocketImp *imp, pbAlertable *alertable);
void unix___SocketImpTerminate(unix___SocketImp *imp);
PB_BOOL unix___SocketImpTerminated(unix___SocketImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX___SOCKET_IMP, unix___SocketImp, unix___SocketImp);

PB_EXTERN_C_BEGIN

/* Over an accepted descriptor, which is closed on failure. */
unixSocket *unix___SocketTryCreateWithFd(pbPath *path, int fd, trAnchor *anchor);

PB_EXTERN_C_END

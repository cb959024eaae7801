/* Unix domain socket: the public object forwards to its implementation and halts its process when
   the last reference goes. */
#include "unix/socket/unix_socket.h"

#include "pb/sys/pb_abort.h"
#include "unix/socket/unix_socket_private.h"

struct unixSocket {
    pbObj obj;
    unix___SocketImp *imp;
};

namespace {

void socketFree(pbObj *obj)
{
    auto *socket = (unixSocket *)obj;
    unix___SocketImpHalt(socket->imp);
    unix___SocketImpRelease(socket->imp);
}

unix___SocketImp *impOf(unixSocket *socket)
{
    PB_ASSERT(socket);
    return socket->imp;
}

}  // namespace

PB_TYPE_CREATE_DECLARE(unixSocket, unixSocket);

namespace {

unixSocket *socketOver(unix___SocketImp *imp)
{
    if (!imp) return nullptr;
    unixSocket *socket = unixSocketCreateObj();
    socket->imp = imp;
    return socket;
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX_SOCKET, unixSocket, unixSocket, socketFree, nullptr, nullptr);

extern "C" {

unixSocket *unix___SocketTryCreateWithFd(pbPath *path, int fd, trAnchor *anchor)
{
    PB_ASSERT(fd >= 0);
    return socketOver(unix___SocketImpTryCreate(path, fd, anchor));
}

unixSocket *unixSocketTryCreate(pbPath *path, trAnchor *anchor)
{
    return socketOver(unix___SocketImpTryCreate(path, -1, anchor));
}

void unixSocketTraceCompleteAnchor(unixSocket *socket, trAnchor *anchor)
{
    unix___SocketImpTraceCompleteAnchor(impOf(socket), anchor);
}

pbPath *unixSocketPath(unixSocket *socket) { return unix___SocketImpPath(impOf(socket)); }

PB_BOOL unixSocketActive(unixSocket *socket) { return unix___SocketImpState(impOf(socket), UNIX___SOCKET_ACTIVE); }
void unixSocketActiveAddSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateAddSignalable(impOf(socket), UNIX___SOCKET_ACTIVE, signalable);
}
void unixSocketActiveDelSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateDelSignalable(impOf(socket), UNIX___SOCKET_ACTIVE, signalable);
}

PB_BOOL unixSocketEnd(unixSocket *socket) { return unix___SocketImpState(impOf(socket), UNIX___SOCKET_END); }
void unixSocketEndAddSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateAddSignalable(impOf(socket), UNIX___SOCKET_END, signalable);
}
void unixSocketEndDelSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateDelSignalable(impOf(socket), UNIX___SOCKET_END, signalable);
}

PB_BOOL unixSocketError(unixSocket *socket) { return unix___SocketImpState(impOf(socket), UNIX___SOCKET_ERROR); }
void unixSocketErrorAddSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateAddSignalable(impOf(socket), UNIX___SOCKET_ERROR, signalable);
}
void unixSocketErrorDelSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateDelSignalable(impOf(socket), UNIX___SOCKET_ERROR, signalable);
}

PB_BOOL unixSocketRemoteTerminated(unixSocket *socket)
{
    return unix___SocketImpState(impOf(socket), UNIX___SOCKET_REMOTE_TERMINATED);
}
void unixSocketRemoteTerminatedAddSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateAddSignalable(impOf(socket), UNIX___SOCKET_REMOTE_TERMINATED, signalable);
}
void unixSocketRemoteTerminatedDelSignalable(unixSocket *socket, pbSignalable *signalable)
{
    unix___SocketImpStateDelSignalable(impOf(socket), UNIX___SOCKET_REMOTE_TERMINATED, signalable);
}

PB_BOOL unixSocketRead(unixSocket *socket, pbBuffer **buf, PB_INT maxByteCount, PB_INT *bytesRead)
{
    return unix___SocketImpRead(impOf(socket), buf, maxByteCount, bytesRead);
}

PB_BOOL unixSocketReadBytes(unixSocket *socket, void *bytes, PB_INT maxByteCount, PB_INT *bytesRead)
{
    return unix___SocketImpReadBytes(impOf(socket), bytes, maxByteCount, bytesRead);
}

PB_BOOL unixSocketReadable(unixSocket *socket) { return unix___SocketImpReadable(impOf(socket)); }
void unixSocketReadableAddAlertable(unixSocket *socket, pbAlertable *alertable)
{
    unix___SocketImpReadableAddAlertable(impOf(socket), alertable);
}
void unixSocketReadableDelAlertable(unixSocket *socket, pbAlertable *alertable)
{
    unix___SocketImpReadableDelAlertable(impOf(socket), alertable);
}

PB_BOOL unixSocketWrite(unixSocket *socket, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount, PB_INT *bytesWritten)
{
    return unix___SocketImpWrite(impOf(socket), buf, byteOffset, byteCount, bytesWritten);
}

PB_BOOL unixSocketWriteBytes(unixSocket *socket, const void *bytes, PB_INT byteCount, PB_INT *bytesWritten)
{
    return unix___SocketImpWriteBytes(impOf(socket), bytes, byteCount, bytesWritten);
}

PB_BOOL unixSocketWritable(unixSocket *socket) { return unix___SocketImpWritable(impOf(socket)); }
void unixSocketWritableAddAlertable(unixSocket *socket, pbAlertable *alertable)
{
    unix___SocketImpWritableAddAlertable(impOf(socket), alertable);
}
void unixSocketWritableDelAlertable(unixSocket *socket, pbAlertable *alertable)
{
    unix___SocketImpWritableDelAlertable(impOf(socket), alertable);
}

void unixSocketTerminate(unixSocket *socket) { unix___SocketImpTerminate(impOf(socket)); }
PB_BOOL unixSocketTerminated(unixSocket *socket) { return unix___SocketImpTerminated(impOf(socket)); }

}  // extern "C"

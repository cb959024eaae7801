/* Socket listener. Only a socket file is replaced at the path, and at release the path is unlinked
   only while it still names the socket this listener bound (same device and inode), so neither a
   regular file nor a socket bound there since is removed. */
#include "unix/base/unix_socket_create.h"
#include "unix/socket/unix_socket_listener.h"
#include "unix/socket/unix_socket_proposal_private.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_anchor_flags.h"
#include "unix/file/unix_file.h"
#include "unix/socket/unix_socket_sockaddr_private.h"
#include "unix/socket/unix_socket_trace.h"

struct unixSocketListener {
    pbObj obj;
    trStream *traceStream;
    pbPath *socketPath;
    char *pathText;
    unixFile *file;
    dev_t device;
    ino_t inode;
};

namespace {

constexpr int kBacklog = 128;

using unix_socket::traceFailure;
using unix_socket::traceFailureErrno;

void listenerFree(pbObj *obj)
{
    auto *listener = (unixSocketListener *)obj;
    if (listener->file) {
        pb::replace(&listener->file, nullptr);
        struct stat st;
        if (lstat(listener->pathText, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == listener->device &&
            st.st_ino == listener->inode)
            unlink(listener->pathText);
    }
    pbMemFree(listener->pathText);
    pb::replace(&listener->traceStream, nullptr);
    pb::replace(&listener->socketPath, nullptr);
}

// A bound, listening, non-blocking socket, or -1 after a trace.
int listenOn(unixSocketListener *listener, const struct sockaddr_un &address)
{
    trStream *stream = listener->traceStream;
    const int fd = unix_base::createSocket(AF_UNIX, SOCK_STREAM, 0);
    if (fd == -1) {
        traceFailureErrno(stream, "[unixSocketListenerTryCreate()] socket(): %~s", errno);
        return -1;
    }
    const char *failed = nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1)
        failed = "[unixSocketListenerTryCreate()] fcntl( F_GETFL ): %~s";
    else if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)
        failed = "[unixSocketListenerTryCreate()] fcntl( F_SETFL ): %~s";
    else if (bind(fd, (const struct sockaddr *)&address, sizeof address) != 0)
        failed = "[unixSocketListenerTryCreate()] bind(): %~s";
    else if (listen(fd, kBacklog) != 0)
        failed = "[unixSocketListenerTryCreate()] listen(): %~s";
    if (failed) {
        traceFailureErrno(stream, failed, errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX_SOCKET_LISTENER, unixSocketListener, unixSocketListener, listenerFree, nullptr, nullptr);

extern "C" {

unixSocketListener *unixSocketListenerTryCreate(pbPath *path, trAnchor *anchor)
{
    PB_ASSERT(path);
    auto listener = pb::adopt(unixSocketListenerCreateObj());
    listener->traceStream = unix_socket::traceStreamCreate("UNIX_SOCKET_LISTENER", anchor);
    listener->socketPath = pbPathRetain(path);
    auto text = pb::adopt(unix_socket::tracePath(listener->traceStream, path));
    if (!text) {
        traceFailure(listener->traceStream, "[unixSocketListenerTryCreate()] pbPathUnixTryEncode(): null");
        return nullptr;
    }
    listener->pathText = pbStringConvertToCstr(text.get(), PB_TRUE, nullptr);

    struct sockaddr_un address;
    if (!unix___SocketSockaddrTryConvertFromPath(&address, path)) {
        traceFailure(listener->traceStream,
                     "[unixSocketListenerTryCreate()] unix___SocketSockaddrTryConvertFromPath(): false");
        return nullptr;
    }
    struct stat st;
    if (lstat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode) && unlink(address.sun_path) != 0 &&
        errno != ENOENT) {
        traceFailureErrno(listener->traceStream, "[unixSocketListenerTryCreate()] unlink(): %~s", errno);
        return nullptr;
    }
    const int fd = listenOn(listener.get(), address);
    if (fd < 0) return nullptr;
    if (lstat(address.sun_path, &st) == 0) {
        listener->device = st.st_dev;
        listener->inode = st.st_ino;
    }
    listener->file = unixFileCreate(fd, UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_ACCEPT);
    return listener.release();
}

void unixSocketListenerTraceCompleteAnchor(unixSocketListener *listener, trAnchor *anchor)
{
    PB_ASSERT(listener);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, listener->traceStream);
}

pbPath *unixSocketListenerPath(unixSocketListener *listener)
{
    PB_ASSERT(listener);
    return pbPathRetain(listener->socketPath);
}

PB_BOOL unixSocketListenerError(unixSocketListener *listener)
{
    PB_ASSERT(listener);
    return unixFilePollError(listener->file);
}

void unixSocketListenerErrorAddSignalable(unixSocketListener *listener, pbSignalable *signalable)
{
    PB_ASSERT(listener);
    unixFilePollErrorAddSignalable(listener->file, signalable);
}

void unixSocketListenerErrorDelSignalable(unixSocketListener *listener, pbSignalable *signalable)
{
    PB_ASSERT(listener);
    unixFilePollErrorDelSignalable(listener->file, signalable);
}

unixSocketProposal *unixSocketListenerListen(unixSocketListener *listener)
{
    PB_ASSERT(listener);
    int fd = -1;
    if (!unixFileAccept(listener->file, &fd, nullptr)) return nullptr;
    auto anchor = pb::adopt(trAnchorCreate(listener->traceStream, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BACKWARD));
    return unix___SocketProposalCreate(listener->socketPath, fd, anchor.get());
}

void unixSocketListenerListenAddAlertable(unixSocketListener *listener, pbAlertable *alertable)
{
    PB_ASSERT(listener);
    unixFilePollReadAddAlertable(listener->file, alertable);
}

void unixSocketListenerListenDelAlertable(unixSocketListener *listener, pbAlertable *alertable)
{
    PB_ASSERT(listener);
    unixFilePollReadDelAlertable(listener->file, alertable);
}

}  // extern "C"

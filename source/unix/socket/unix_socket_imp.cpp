/* Unix domain socket implementation. The region guards the flags and every signal's assertion; the
   process runs the connection's steps (error, active, write shutdown, end) and never overlaps
   itself, while reads and writes of the owner enter the region only to record a change. A Unix
   connect is never in progress: EAGAIN means a full backlog, and such a socket would only ever hang
   up, so it fails creation. */
#include "unix/base/unix_socket_create.h"
#include "unix/socket/unix_socket_private.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "pb/base/pb_region.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "unix/file/unix_file.h"
#include "unix/socket/unix_socket_sockaddr_private.h"
#include "unix/socket/unix_socket_trace.h"

struct unix___SocketImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *isProcess;
    pbAlertable *alertable;
    pbSignalable *signalable;
    pbRegion *region;
    pbPath *socketPath;
    unixFile *file;
    pbSignal *activeSignal;
    pbSignal *endSignal;
    pbSignal *errorSignal;
    int32_t terminated;
    pbSignal *remoteTerminatedSignal;
    int32_t writeShutdown;
};

namespace {

using unix_socket::traceFailure;
using unix_socket::traceFailureErrno;

void socketImpFree(pbObj *obj)
{
    auto *imp = (unix___SocketImp *)obj;
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->alertable, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->region, nullptr);
    pb::replace(&imp->socketPath, nullptr);
    pb::replace(&imp->file, nullptr);
    pb::replace(&imp->activeSignal, nullptr);
    pb::replace(&imp->endSignal, nullptr);
    pb::replace(&imp->errorSignal, nullptr);
    pb::replace(&imp->remoteTerminatedSignal, nullptr);
}

// Under the region: the end, with the error, unless the connection has ended already.
void endWithErrorLocked(unix___SocketImp *imp)
{
    if (pbSignalAsserted(imp->endSignal)) return;
    pbSignalAssert(imp->endSignal);
    pbSignalAssert(imp->errorSignal);
}

void unix___SocketImpProcessFunc(pbObj *argument)
{
    auto *imp = unix___SocketImpFrom(argument);
    pb::RegionGuard guard(imp->region, true);
    if (pbSignalAsserted(imp->endSignal)) return;
    if (unixFilePollError(imp->file)) {
        traceFailure(imp->traceStream, "[unix___SocketImpProcessFunc()] unixFilePollError(): true");
        endWithErrorLocked(imp);
        return;
    }
    unixFilePollErrorAddSignalable(imp->file, imp->signalable);
    if (!pbSignalAsserted(imp->activeSignal)) {
        if (unixFilePollWrite(imp->file)) {
            trStreamTextCstr(imp->traceStream, "[unix___SocketImpProcessFunc()] active: true", -1);
            pbSignalAssert(imp->activeSignal);
        } else {
            unixFilePollWriteAddAlertable(imp->file, imp->alertable);
        }
    }
    if (imp->terminated && !imp->writeShutdown) {
        if (shutdown(unixFileDescriptor(imp->file), SHUT_WR) != 0)
            traceFailureErrno(imp->traceStream, "[unix___SocketImpProcessFunc()] shutdown(): %~s", errno);
        imp->writeShutdown = 1;
    }
    if (pbSignalAsserted(imp->remoteTerminatedSignal) && imp->writeShutdown) {
        trStreamTextCstr(imp->traceStream, "[unix___SocketImpProcessFunc()] end: true", -1);
        pbSignalAssert(imp->endSignal);
    }
}

bool setNonblocking(trStream *stream, int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1) {
        traceFailureErrno(stream, "[unix___SocketImpTryCreate()] fcntl( F_GETFL ): %~s", errno);
        return false;
    }
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
        traceFailureErrno(stream, "[unix___SocketImpTryCreate()] fcntl( F_SETFL ): %~s", errno);
        return false;
    }
    return true;
}

// A connected, non-blocking socket, or -1 after a trace.
int connectTo(trStream *stream, pbPath *path)
{
    struct sockaddr_un address;
    if (!unix___SocketSockaddrTryConvertFromPath(&address, path)) {
        traceFailure(stream, "[unix___SocketImpTryCreate()] unix___SocketSockaddrTryConvertFromPath(): false");
        return -1;
    }
    const int fd = unix_base::createSocket(AF_UNIX, SOCK_STREAM, 0);
    if (fd == -1) {
        traceFailureErrno(stream, "[unix___SocketImpTryCreate()] socket(): %~s", errno);
        return -1;
    }
    if (!setNonblocking(stream, fd)) {
        close(fd);
        return -1;
    }
    if (connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) {
        traceFailureErrno(stream, "[unix___SocketImpTryCreate()] connect(): %~s", errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The outcome of a read: 0 bytes is the peer's end of writing; EAGAIN is no error.
PB_BOOL readDone(unix___SocketImp *imp, PB_BOOL ok, PB_INT maxByteCount, PB_INT count, int error,
                 const char *remoteText, const char *errorFormat)
{
    if (ok) {
        if (count == 0 && maxByteCount > 0) {
            {
                pb::RegionGuard guard(imp->region, true);
                trStreamTextCstr(imp->traceStream, remoteText, -1);
                if (!pbSignalAsserted(imp->endSignal)) pbSignalAssert(imp->remoteTerminatedSignal);
            }
            pbProcessSchedule(imp->isProcess);
        }
        return PB_TRUE;
    }
    if (error == EAGAIN) return PB_FALSE;
    pb::RegionGuard guard(imp->region, true);
    traceFailureErrno(imp->traceStream, errorFormat, error);
    endWithErrorLocked(imp);
    return PB_FALSE;
}

// Before the first write: nothing is sent until the connection is usable.
bool writeReady(unix___SocketImp *imp, const char *activeText)
{
    if (pbSignalAsserted(imp->activeSignal)) return true;
    if (!unixFilePollWrite(imp->file)) return false;
    pb::RegionGuard guard(imp->region, true);
    if (!pbSignalAsserted(imp->activeSignal)) {
        trStreamTextCstr(imp->traceStream, activeText, -1);
        pbSignalAssert(imp->activeSignal);
    }
    return true;
}

PB_BOOL writeDone(unix___SocketImp *imp, PB_BOOL ok, int error, const char *errorFormat)
{
    if (ok || error == EAGAIN) return ok;
    pb::RegionGuard guard(imp->region, true);
    traceFailureErrno(imp->traceStream, errorFormat, error);
    endWithErrorLocked(imp);
    return PB_FALSE;
}

pbSignal *stateSignal(unix___SocketImp *imp, unix___SocketState state)
{
    PB_ASSERT(imp);
    switch (state) {
    case UNIX___SOCKET_ACTIVE: return imp->activeSignal;
    case UNIX___SOCKET_END: return imp->endSignal;
    case UNIX___SOCKET_ERROR: return imp->errorSignal;
    case UNIX___SOCKET_REMOTE_TERMINATED: return imp->remoteTerminatedSignal;
    }
    PB_ABORT_MSG("unknown socket state");
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX___SOCKET_IMP, unix___SocketImp, unix___SocketImp, socketImpFree, nullptr, nullptr);

extern "C" {

unix___SocketImp *unix___SocketImpTryCreate(pbPath *path, int fd, trAnchor *anchor)
{
    PB_ASSERT(path);
    auto imp = pb::adopt(unix___SocketImpCreateObj());
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, unix___SocketImpProcessFunc,
                                        unix___SocketImpObj(imp.get()), "unix___SocketImpProcessFunc");
    imp->alertable = pbAlertableCreateWithProcess(imp->isProcess);
    imp->signalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->region = pbRegionCreate();
    imp->socketPath = pbPathRetain(path);
    imp->activeSignal = pbSignalCreate();
    imp->endSignal = pbSignalCreate();
    imp->errorSignal = pbSignalCreate();
    imp->remoteTerminatedSignal = pbSignalCreate();
    imp->traceStream = unix_socket::traceStreamCreate("UNIX_SOCKET", anchor);

    // Every failure from here halts the process, which holds the object until its final run.
    auto fail = [&]() -> unix___SocketImp * {
        if (fd >= 0) close(fd);
        pbProcessHalt(imp->isProcess);
        return nullptr;
    };
    auto text = pb::adopt(unix_socket::tracePath(imp->traceStream, path));
    if (!text) {
        traceFailure(imp->traceStream, "[unix___SocketImpTryCreate()] pbPathUnixTryEncode(): null");
        return fail();
    }
    if (fd >= 0) {
        if (!setNonblocking(imp->traceStream, fd)) return fail();
    } else {
        fd = connectTo(imp->traceStream, path);
        if (fd < 0) return fail();
    }
    imp->file = unixFileCreate(fd, UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_READ |
                                       UNIX_FILE_FLAG_WRITE);
    unix___SocketImpProcessFunc(unix___SocketImpObj(imp.get()));
    return imp.release();
}

void unix___SocketImpHalt(unix___SocketImp *imp)
{
    PB_ASSERT(imp);
    trStreamTextCstr(imp->traceStream, "[unix___SocketImpHalt()]", -1);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
}

void unix___SocketImpTraceCompleteAnchor(unix___SocketImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->traceStream);
}

pbPath *unix___SocketImpPath(unix___SocketImp *imp)
{
    PB_ASSERT(imp);
    return pbPathRetain(imp->socketPath);
}

PB_BOOL unix___SocketImpState(unix___SocketImp *imp, unix___SocketState state)
{
    pbSignal *signal = stateSignal(imp, state);
    if (state != UNIX___SOCKET_END && state != UNIX___SOCKET_ERROR) return pbSignalAsserted(signal);
    pb::RegionGuard guard(imp->region, false);
    return pbSignalAsserted(signal);
}

void unix___SocketImpStateAddSignalable(unix___SocketImp *imp, unix___SocketState state, pbSignalable *signalable)
{
    pbSignalAddSignalable(stateSignal(imp, state), signalable);
}

void unix___SocketImpStateDelSignalable(unix___SocketImp *imp, unix___SocketState state, pbSignalable *signalable)
{
    pbSignalDelSignalable(stateSignal(imp, state), signalable);
}

PB_BOOL unix___SocketImpRead(unix___SocketImp *imp, pbBuffer **buf, PB_INT maxByteCount, PB_INT *bytesRead)
{
    PB_ASSERT(imp);
    PB_INT count = 0;
    int error = 0;
    const PB_BOOL ok = unixFileRead(imp->file, buf, maxByteCount, &count, &error);
    if (bytesRead) *bytesRead = count;
    return readDone(imp, ok, maxByteCount, count, error, "[unix___SocketImpRead()] remoteTerminated: true",
                    "[unix___SocketImpRead()] unixFileRead(): %~s");
}

PB_BOOL unix___SocketImpReadBytes(unix___SocketImp *imp, void *bytes, PB_INT maxByteCount, PB_INT *bytesRead)
{
    PB_ASSERT(imp);
    PB_INT count = 0;
    int error = 0;
    const PB_BOOL ok = unixFileReadBytes(imp->file, bytes, maxByteCount, &count, &error);
    if (bytesRead) *bytesRead = count;
    return readDone(imp, ok, maxByteCount, count, error, "[unix___SocketImpReadBytes()] remoteTerminated: true",
                    "[unix___SocketImpReadBytes()] unixFileReadBytes(): %~s");
}

PB_BOOL unix___SocketImpReadable(unix___SocketImp *imp)
{
    PB_ASSERT(imp);
    return unixFilePollRead(imp->file);
}

void unix___SocketImpReadableAddAlertable(unix___SocketImp *imp, pbAlertable *alertable)
{
    PB_ASSERT(imp);
    unixFilePollReadAddAlertable(imp->file, alertable);
}

void unix___SocketImpReadableDelAlertable(unix___SocketImp *imp, pbAlertable *alertable)
{
    PB_ASSERT(imp);
    unixFilePollReadDelAlertable(imp->file, alertable);
}

PB_BOOL unix___SocketImpWrite(unix___SocketImp *imp, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                              PB_INT *bytesWritten)
{
    PB_ASSERT(imp);
    if (!writeReady(imp, "[unix___SocketImpWrite()] active: true")) {
        if (bytesWritten) *bytesWritten = 0;
        return PB_TRUE;
    }
    int error = 0;
    const PB_BOOL ok = unixFileWrite(imp->file, buf, byteOffset, byteCount, bytesWritten, &error);
    return writeDone(imp, ok, error, "[unix___SocketImpWrite()] unixFileWrite(): %~s");
}

PB_BOOL unix___SocketImpWriteBytes(unix___SocketImp *imp, const void *bytes, PB_INT byteCount, PB_INT *bytesWritten)
{
    PB_ASSERT(imp);
    if (!writeReady(imp, "[unix___SocketImpWriteBytes()] active: true")) {
        if (bytesWritten) *bytesWritten = 0;
        return PB_TRUE;
    }
    int error = 0;
    const PB_BOOL ok = unixFileWriteBytes(imp->file, bytes, byteCount, bytesWritten, &error);
    return writeDone(imp, ok, error, "[unix___SocketImpWriteBytes()] unixFileWriteBytes(): %~s");
}

PB_BOOL unix___SocketImpWritable(unix___SocketImp *imp)
{
    PB_ASSERT(imp);
    return unixFilePollWrite(imp->file);
}

void unix___SocketImpWritableAddAlertable(unix___SocketImp *imp, pbAlertable *alertable)
{
    PB_ASSERT(imp);
    unixFilePollWriteAddAlertable(imp->file, alertable);
}

void unix___SocketImpWritableDelAlertable(unix___SocketImp *imp, pbAlertable *alertable)
{
    PB_ASSERT(imp);
    unixFilePollWriteDelAlertable(imp->file, alertable);
}

void unix___SocketImpTerminate(unix___SocketImp *imp)
{
    PB_ASSERT(imp);
    {
        pb::RegionGuard guard(imp->region, true);
        if (imp->terminated) return;
        imp->terminated = 1;
        trStreamTextCstr(imp->traceStream, "[unix___SocketImpTerminate()] terminated: true", -1);
    }
    pbProcessSchedule(imp->isProcess);
}

PB_BOOL unix___SocketImpTerminated(unix___SocketImp *imp)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, false);
    return PB_BOOL_FROM(imp->terminated);
}

}  // extern "C"

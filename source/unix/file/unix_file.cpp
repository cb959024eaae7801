/* Unix file: the flag checks, the one system call of each operation and the EAGAIN re-arm, which
   requests the call's direction again so the alert stays unset until the poll thread reports it.
   A polled file joins its poll thread at the first use of its poll state or its first request, not
   at creation: one nobody waits on (a connection accepted and closed at once) costs no epoll_ctl,
   no probe and no wake-up of the loop for its last events. */
#include "unix/file/unix_file.h"
#include "unix/file/unix_file_flags_private.h"
#include "unix/file/unix_file_poll_state_private.h"
#include "unix/file/unix_file_poll_thread_private.h"
#include "unix/file/unix_file_private.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <limits>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "unix/file/unix_file_poll_threads_private.h"

// An integer that fits the unsigned type named (socklen_t for address lengths).
#define PB___INT_TO_UNSIGNED_TYPE_CONV_OK(value, type) \
    ((value) >= 0 && (PB___INT_UNSIGNED)(value) <= (PB___INT_UNSIGNED)std::numeric_limits<type>::max())

struct unixFile {
    pbObj obj;
    int fd;
    PB_INT flags;
    unix___FilePollState *pollState;
    unix___FilePollThread *pollThread;
    PB_INT slot;
    // pollThread and slot are set before kRegistered is published, and fixed after it.
    std::atomic<int> registration;
};

namespace {

constexpr PB_INT kReadMax = 65535;
constexpr int kUnregistered = 0, kRegistering = 1, kRegistered = 2;

void fileFree(pbObj *obj)
{
    auto *file = (unixFile *)obj;
    if (file->registration.load(std::memory_order_relaxed) == kRegistered && file->slot >= 0)
        unix___FilePollThreadUnregister(file->pollThread, file->slot);
    // Closed once it has left the epoll set, under no lock.
    if (UNIX_FILE_DESCRIPTOR_OK( file->fd )) close(file->fd);
    if (file->pollState) unix___FilePollStateRelease(file->pollState);
    if (file->pollThread) unix___FilePollThreadRelease(file->pollThread);
}

PB_INT pollMask(PB_INT flags)
{
    return ((flags & UNIX___FILE_FLAGS_READ_SIDE) ? UNIX_FILE_POLL_STATUS_READ : 0) |
           ((flags & UNIX___FILE_FLAGS_WRITE_SIDE) ? UNIX_FILE_POLL_STATUS_WRITE : 0);
}

// A polled file's registration, made once: the first caller registers, any other that comes
// meanwhile waits for it. What holds already is latched then, the rest armed.
void registered(unixFile *file)
{
    int seen = file->registration.load(std::memory_order_acquire);
    if (seen == kRegistered) return;
    if (seen == kUnregistered &&
        file->registration.compare_exchange_strong(seen, kRegistering, std::memory_order_acquire)) {
        const PB_INT flags = file->flags;
        file->pollThread = unix___FilePollThreadsAcquirePollThread();
        file->slot = unix___FilePollThreadTryRegisterPolling(file->pollThread, file->pollState,
                                                             (flags & UNIX_FILE_FLAG_POLL_AUTO) ? pollMask(flags) : 0);
        file->registration.store(kRegistered, std::memory_order_release);
        file->registration.notify_all();
        return;
    }
    while (seen != kRegistered) {
        file->registration.wait(seen, std::memory_order_acquire);
        seen = file->registration.load(std::memory_order_acquire);
    }
}

unix___FilePollState *polled(unixFile *file)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_POLL);
    registered(file);
    return file->pollState;
}

// The reports of a direction so far; read before a call, it tells the call's request after EAGAIN
// whether one came since (see requestAfterEagain).
PB_INT reportsNow(unixFile *file, PB_INT direction) { return unix___FilePollStateReports(file->pollState, direction); }

std::atomic<unix___FileRequestTestHook> requestTestHook{nullptr};

// A report of the direction since the call that met EAGAIN (by the loop for a request made before
// the call, or latched by a registration the call's EAGAIN made) may be of bytes the call did not
// see: waiting for the next edge would undo it and lose them. The poll thread then asks the
// descriptor again.
void requestAfterEagain(unixFile *file, PB_INT status, PB_INT reportsBefore)
{
    if (!(file->flags & UNIX_FILE_FLAG_POLL_AUTO)) return;
    registered(file);
    if (auto hook = requestTestHook.load()) hook(file);
    if (file->slot < 0) return;
    unix___FilePollThreadPollAfterEagain(file->pollThread, file->slot, status, reportsBefore);
}

// The outcome of one system call, made after reportsBefore reports of its direction: the count on
// success; on failure 0, the error, and for EAGAIN on a self-arming file the request of the call's
// direction.
PB_BOOL complete(unixFile *file, PB_INT reportsBefore, ssize_t result, PB_INT requested, PB_INT direction,
                 PB_INT *count, int *error)
{
    if (result == -1) {
        const int failure = errno;
        if (count) *count = 0;
        if (error) *error = failure;
        if (failure == EAGAIN) requestAfterEagain(file, direction, reportsBefore);
        return PB_FALSE;
    }
    PB_ASSERT(result >= 0 && result <= requested);
    if (count) *count = (PB_INT)result;
    if (error) *error = 0;
    return PB_TRUE;
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX_FILE, unixFile, unixFile, fileFree, nullptr, nullptr);

extern "C" {

unixFile *unixFileCreate(int fd, PB_INT flags)
{
    PB_ASSERT(UNIX_FILE_DESCRIPTOR_OK( fd ));
    flags = unixFileFlagsNormalize(flags);
    PB_ASSERT(unix___FileFlagsCombinationValid( flags ));

    auto file = pb::adopt(unixFileCreateObj());
    file->fd = fd;
    file->flags = flags;
    file->pollState = unix___FilePollStateCreate(fd);
    file->slot = -1;
    return file.release();
}

int unixFileDescriptor(unixFile *file)
{
    PB_ASSERT(file);
    return file->fd;
}

PB_INT unixFileFlags(unixFile *file)
{
    PB_ASSERT(file);
    return file->flags;
}

PB_INT unixFilePollStatus(unixFile *file) { return unix___FilePollStateStatus(polled(file)); }

void unixFilePollStatusAddSignalable(unixFile *file, pbSignalable *signalable)
{
    unix___FilePollStateStatusAddSignalable(polled(file), signalable);
}

void unixFilePollStatusDelSignalable(unixFile *file, pbSignalable *signalable)
{
    unix___FilePollStateStatusDelSignalable(polled(file), signalable);
}

PB_BOOL unixFilePollError(unixFile *file) { return unix___FilePollStateError(polled(file)); }

void unixFilePollErrorAddSignalable(unixFile *file, pbSignalable *signalable)
{
    unix___FilePollStateErrorAddSignalable(polled(file), signalable);
}

void unixFilePollErrorDelSignalable(unixFile *file, pbSignalable *signalable)
{
    unix___FilePollStateErrorDelSignalable(polled(file), signalable);
}

PB_BOOL unixFilePollHup(unixFile *file) { return unix___FilePollStateHup(polled(file)); }

void unixFilePollHupAddSignalable(unixFile *file, pbSignalable *signalable)
{
    unix___FilePollStateHupAddSignalable(polled(file), signalable);
}

void unixFilePollHupDelSignalable(unixFile *file, pbSignalable *signalable)
{
    unix___FilePollStateHupDelSignalable(polled(file), signalable);
}

PB_BOOL unixFilePollRead(unixFile *file) { return unix___FilePollStateRead(polled(file)); }

void unixFilePollReadAddAlertable(unixFile *file, pbAlertable *alertable)
{
    unix___FilePollStateReadAddAlertable(polled(file), alertable);
}

void unixFilePollReadDelAlertable(unixFile *file, pbAlertable *alertable)
{
    unix___FilePollStateReadDelAlertable(polled(file), alertable);
}

PB_BOOL unixFilePollWrite(unixFile *file) { return unix___FilePollStateWrite(polled(file)); }

void unixFilePollWriteAddAlertable(unixFile *file, pbAlertable *alertable)
{
    unix___FilePollStateWriteAddAlertable(polled(file), alertable);
}

void unixFilePollWriteDelAlertable(unixFile *file, pbAlertable *alertable)
{
    unix___FilePollStateWriteDelAlertable(polled(file), alertable);
}

void unixFilePoll(unixFile *file, PB_INT status)
{
    polled(file);
    const PB_INT mask = pollMask(file->flags);
    PB_ASSERT(!( status & ~mask ));
    if (file->slot < 0) return;  // refused by epoll
    unix___FilePollThreadPoll(file->pollThread, file->slot, status);
}

PB_BOOL unixFileAccept(unixFile *file, int *fd, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_ACCEPT);
    PB_ASSERT(fd);
    // Close-on-exec from the start; still blocking, as the caller expects.
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_READ);
    const int accepted = accept4(file->fd, NULL, NULL, SOCK_CLOEXEC);
    if (!complete(file, reportsBefore, accepted == -1 ? -1 : 0, 0, UNIX_FILE_POLL_STATUS_READ, nullptr, error)) {
        *fd = -1;
        return PB_FALSE;
    }
    *fd = accepted;
    return PB_TRUE;
}

PB_BOOL unixFileReadBytes(unixFile *file, void *bytes, PB_INT maxByteCount, PB_INT *bytesRead, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_READ);
    PB_ASSERT(maxByteCount >= 0);
    PB_ASSERT(bytes || maxByteCount == 0);
    PB_ASSERT(bytesRead);
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_READ);
    const ssize_t result = read(file->fd, bytes, (size_t)maxByteCount);
    return complete(file, reportsBefore, result, maxByteCount, UNIX_FILE_POLL_STATUS_READ, bytesRead, error);
}

PB_BOOL unixFileRead(unixFile *file, pbBuffer **buf, PB_INT maxByteCount, PB_INT *bytesRead, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_READ);
    PB_ASSERT(buf && *buf);
    PB_ASSERT(maxByteCount >= 0);
    maxByteCount = maxByteCount < kReadMax ? maxByteCount : kReadMax;
    PB_ASSERT(maxByteCount <= pbBufferSpace( *buf ));
    uint8_t scratch[kReadMax + 1];
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_READ);
    const ssize_t result = read(file->fd, scratch, (size_t)maxByteCount);
    PB_INT count = 0;
    if (!complete(file, reportsBefore, result, maxByteCount, UNIX_FILE_POLL_STATUS_READ, &count, error)) {
        if (bytesRead) *bytesRead = 0;
        return PB_FALSE;
    }
    pbBufferAppendBytes(buf, scratch, count);
    if (bytesRead) *bytesRead = count;
    return PB_TRUE;
}

PB_BOOL unixFileWriteBytes(unixFile *file, const void *bytes, PB_INT byteCount, PB_INT *bytesWritten, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_WRITE);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(bytes || byteCount == 0);
    PB_ASSERT(bytesWritten);
    // SIGPIPE is ignored while the module runs: a pipe without reader gives EPIPE.
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_WRITE);
    const ssize_t result = write(file->fd, bytes, (size_t)byteCount);
    return complete(file, reportsBefore, result, byteCount, UNIX_FILE_POLL_STATUS_WRITE, bytesWritten, error);
}

PB_BOOL unixFileWrite(unixFile *file, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount, PB_INT *bytesWritten,
                      int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_WRITE);
    PB_ASSERT(buf);
    PB_ASSERT(byteOffset >= 0);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(bytesWritten);
    const PB_INT length = pbBufferLength(buf);
    PB_ASSERT(byteOffset <= length);
    PB_ASSERT(byteOffset + byteCount <= length);
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_WRITE);
    const ssize_t result = write(file->fd, pbBufferBacking(buf) + byteOffset, (size_t)byteCount);
    return complete(file, reportsBefore, result, byteCount, UNIX_FILE_POLL_STATUS_WRITE, bytesWritten, error);
}

PB_BOOL unixFileRecv(unixFile *file, void *bytes, PB_INT maxByteCount, PB_INT *bytesReceived, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_RECV);
    PB_ASSERT(maxByteCount >= 0);
    PB_ASSERT(bytes || maxByteCount == 0);
    PB_ASSERT(bytesReceived);
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_READ);
    const ssize_t result = recv(file->fd, bytes, (size_t)maxByteCount, 0);
    return complete(file, reportsBefore, result, maxByteCount, UNIX_FILE_POLL_STATUS_READ, bytesReceived, error);
}

PB_BOOL unixFileRecvfrom(unixFile *file, void *bytes, PB_INT maxByteCount, PB_INT *bytesReceived,
                         struct sockaddr *sockaddr, PB_INT *salen, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_RECVFROM);
    PB_ASSERT(maxByteCount >= 0);
    PB_ASSERT(bytes || maxByteCount == 0);
    PB_ASSERT(bytesReceived);
    PB_ASSERT(sockaddr);
    PB_ASSERT(salen);
    PB_ASSERT(*salen > 0);
    PB_ASSERT(PB___INT_TO_UNSIGNED_TYPE_CONV_OK( *salen, socklen_t ));
    socklen_t length = (socklen_t)*salen;
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_READ);
    const ssize_t result = recvfrom(file->fd, bytes, (size_t)maxByteCount, 0, sockaddr, &length);
    if (!complete(file, reportsBefore, result, maxByteCount, UNIX_FILE_POLL_STATUS_READ, bytesReceived, error)) {
        *salen = 0;
        return PB_FALSE;
    }
    // An unnamed sender (an unbound Unix datagram socket) comes with a length of 0.
    *salen = (PB_INT)length;
    return PB_TRUE;
}

PB_BOOL unixFileSend(unixFile *file, const void *bytes, PB_INT byteCount, PB_INT *bytesSent, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_SEND);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(bytes || byteCount == 0);
    PB_ASSERT(bytesSent);
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_WRITE);
    const ssize_t result = send(file->fd, bytes, (size_t)byteCount, MSG_NOSIGNAL);
    return complete(file, reportsBefore, result, byteCount, UNIX_FILE_POLL_STATUS_WRITE, bytesSent, error);
}

PB_BOOL unixFileSendto(unixFile *file, const void *bytes, PB_INT byteCount, PB_INT *bytesSent,
                       const struct sockaddr *sockaddr, PB_INT salen, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(file->flags & UNIX_FILE_FLAG_SENDTO);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(bytes || byteCount == 0);
    PB_ASSERT(bytesSent);
    PB_ASSERT(sockaddr);
    PB_ASSERT(salen > 0);
    PB_ASSERT(PB___INT_TO_UNSIGNED_TYPE_CONV_OK( salen, socklen_t ));
    const PB_INT reportsBefore = reportsNow(file, UNIX_FILE_POLL_STATUS_WRITE);
    const ssize_t result = sendto(file->fd, bytes, (size_t)byteCount, MSG_NOSIGNAL, sockaddr, (socklen_t)salen);
    return complete(file, reportsBefore, result, byteCount, UNIX_FILE_POLL_STATUS_WRITE, bytesSent, error);
}

PB_INT unix___FileReports(unixFile *file, PB_INT status)
{
    PB_ASSERT(file);
    return reportsNow(file, status);
}

void unix___FileRequestAfterEagain(unixFile *file, PB_INT status, PB_INT reportsBefore)
{
    PB_ASSERT(file);
    requestAfterEagain(file, status, reportsBefore);
}

PB_BOOL unix___FileShutdown(unixFile *file, int how, int *error)
{
    PB_ASSERT(file);
    PB_ASSERT(how == SHUT_RD || how == SHUT_WR || how == SHUT_RDWR);
    // Unregistered, the descriptor is in no epoll set; one registering now stays in.
    if ((file->flags & UNIX_FILE_FLAG_POLL) && file->registration.load(std::memory_order_acquire) == kRegistered &&
        file->slot >= 0)
        unix___FilePollThreadLeave(file->pollThread, file->slot, file->pollState);
    if (shutdown(file->fd, how) == 0) {
        if (error) *error = 0;
        return PB_TRUE;
    }
    if (error) *error = errno;
    return PB_FALSE;
}

void unix___FileSetRequestTestHook(unix___FileRequestTestHook hook) { requestTestHook.store(hook); }

PB_INT unix___FileSlot(unixFile *file)
{
    PB_ASSERT(file);
    if (!(file->flags & UNIX_FILE_FLAG_POLL)) return -1;
    registered(file);
    return file->slot;
}

}  // extern "C"

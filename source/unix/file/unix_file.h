/* A Unix file: one owned, non-blocking descriptor with the operations its flags allow. With
   UNIX_FILE_FLAG_POLL a poll thread reports its readiness into its poll state; with POLL_AUTO it
   requests readiness again whenever an operation meets EAGAIN. Every operation makes one system
   call and gives a boolean and the errno value. */
#pragma once

#include <sys/socket.h>

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_sort.h"
#include "unix/file/unix_file_flags.h"
#include "unix/file/unix_file_poll_status.h"

PB_EXTERN_C_BEGIN

typedef struct unixFile unixFile;

/* Takes ownership of fd; never fails. A polled file registers with its poll thread at the first use
   of its poll state or its first request; a registration epoll refuses shows as ERROR there. */
unixFile *unixFileCreate(int fd, PB_INT flags);
int unixFileDescriptor(unixFile *file);
PB_INT unixFileFlags(unixFile *file);

/* Poll state access: the file must have UNIX_FILE_FLAG_POLL. */
PB_INT unixFilePollStatus(unixFile *file);
void unixFilePollStatusAddSignalable(unixFile *file, pbSignalable *signalable);
void unixFilePollStatusDelSignalable(unixFile *file, pbSignalable *signalable);
PB_BOOL unixFilePollError(unixFile *file);
void unixFilePollErrorAddSignalable(unixFile *file, pbSignalable *signalable);
void unixFilePollErrorDelSignalable(unixFile *file, pbSignalable *signalable);
PB_BOOL unixFilePollHup(unixFile *file);
void unixFilePollHupAddSignalable(unixFile *file, pbSignalable *signalable);
void unixFilePollHupDelSignalable(unixFile *file, pbSignalable *signalable);
PB_BOOL unixFilePollRead(unixFile *file);
void unixFilePollReadAddAlertable(unixFile *file, pbAlertable *alertable);
void unixFilePollReadDelAlertable(unixFile *file, pbAlertable *alertable);
PB_BOOL unixFilePollWrite(unixFile *file);
void unixFilePollWriteAddAlertable(unixFile *file, pbAlertable *alertable);
void unixFilePollWriteDelAlertable(unixFile *file, pbAlertable *alertable);
/* Requests readiness reports for status, which holds bits of the file's poll mask only. */
void unixFilePoll(unixFile *file, PB_INT status);

/* The operations; error (may be null) receives errno, or 0 on success. On failure the count is 0. */
PB_BOOL unixFileAccept(unixFile *file, int *fd, int *error);
PB_BOOL unixFileReadBytes(unixFile *file, void *bytes, PB_INT maxByteCount, PB_INT *bytesRead, int *error);
/* Appends at most min(65535, maxByteCount) bytes to *buf. */
PB_BOOL unixFileRead(unixFile *file, pbBuffer **buf, PB_INT maxByteCount, PB_INT *bytesRead, int *error);
PB_BOOL unixFileWriteBytes(unixFile *file, const void *bytes, PB_INT byteCount, PB_INT *bytesWritten, int *error);
PB_BOOL unixFileWrite(unixFile *file, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount, PB_INT *bytesWritten,
                      int *error);
PB_BOOL unixFileRecv(unixFile *file, void *bytes, PB_INT maxByteCount, PB_INT *bytesReceived, int *error);
/* salen: the capacity of sockaddr on entry, the sender's address length on success (0 for a
   sender without an address), 0 on failure. */
PB_BOOL unixFileRecvfrom(unixFile *file, void *bytes, PB_INT maxByteCount, PB_INT *bytesReceived,
                         struct sockaddr *sockaddr, PB_INT *salen, int *error);
PB_BOOL unixFileSend(unixFile *file, const void *bytes, PB_INT byteCount, PB_INT *bytesSent, int *error);
PB_BOOL unixFileSendto(unixFile *file, const void *bytes, PB_INT byteCount, PB_INT *bytesSent,
                       const struct sockaddr *sockaddr, PB_INT salen, int *error);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX_FILE, unixFile, unixFile);

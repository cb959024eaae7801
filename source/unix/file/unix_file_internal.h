/* The internal functions of unix_file.h that other libraries bind: the in library's TCP listener
   and channels. */
#pragma once

#include "unix/file/unix_file.h"

PB_EXTERN_C_BEGIN

/* The count of status's reports so far, read before a call made on the descriptor outside the
   file and given to the request after its EAGAIN. */
PB_INT unix___FileReports(unixFile *file, PB_INT status);
/* A call made on the descriptor outside the file met EAGAIN: a self-arming file requests status
   again, as its own operations do; a report since the call (reportsBefore from unix___FileReports
   before it) makes the request ask the descriptor again. */
void unix___FileRequestAfterEagain(unixFile *file, PB_INT status, PB_INT reportsBefore);
/* shutdown() of the file's socket (how: SHUT_RD, SHUT_WR or SHUT_RDWR); false with the error. Its
   state change would wake the poll thread: nobody waiting, the descriptor leaves the epoll set first
   and comes back at the next registration with the file's poll state. */
PB_BOOL unix___FileShutdown(unixFile *file, int how, int *error);

PB_EXTERN_C_END

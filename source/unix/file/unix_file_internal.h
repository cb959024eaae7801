/* The internal functions of unix_file.h that other libraries bind: the in library's TCP listener. */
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

PB_EXTERN_C_END

/* The internal functions of unix_file.h, shared by the library's own files, its tests and the
   in library's TCP listener. */
#pragma once

#include "unix/file/unix_file.h"

PB_EXTERN_C_BEGIN

/* A call made on the descriptor outside the file met EAGAIN: a self-arming file requests status
   again, as its own operations do. */
void unix___FileRequestAfterEagain(unixFile *file, PB_INT status);

/* For tests: the slot of the file in its poll thread (a polled file registers first), -1 when not
   polled or refused. */
PB_INT unix___FileSlot(unixFile *file);

PB_EXTERN_C_END

/* The internal functions of unix_file.h that other libraries bind: the in library's TCP listener. */
#pragma once

#include "unix/file/unix_file.h"

PB_EXTERN_C_BEGIN

/* A call made on the descriptor outside the file met EAGAIN: a self-arming file requests status
   again, as its own operations do. */
void unix___FileRequestAfterEagain(unixFile *file, PB_INT status);

PB_EXTERN_C_END

/* The internal functions of unix_file.h, shared by the library's own files and its tests only. */
#pragma once

#include "unix/file/unix_file_internal.h"

PB_EXTERN_C_BEGIN

/* For tests: the slot of the file in its poll thread (a polled file registers first), -1 when not
   polled or refused. */
PB_INT unix___FileSlot(unixFile *file);

/* For tests: called by a request after EAGAIN between the file's registration and the request. */
typedef void (*unix___FileRequestTestHook)(unixFile *file);
void unix___FileSetRequestTestHook(unix___FileRequestTestHook hook);

PB_EXTERN_C_END

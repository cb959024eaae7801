/* The internal functions of unix_file.h, shared by the library's own files and its tests only. */
#pragma once

#include "unix/file/unix_file_internal.h"

PB_EXTERN_C_BEGIN

/* For tests: the slot of the file in its poll thread (a polled file registers first), -1 when not
   polled or refused. */
PB_INT unix___FileSlot(unixFile *file);

PB_EXTERN_C_END

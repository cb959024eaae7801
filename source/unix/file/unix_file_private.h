/* The internal functions of unix_file.h, shared by the library's own files and its tests only. */
#pragma once

#include "unix/file/unix_file.h"

PB_EXTERN_C_BEGIN

/* For tests: the slot of the file in its poll thread, -1 when not registered. */
PB_INT unix___FileSlot(unixFile *file);

PB_EXTERN_C_END

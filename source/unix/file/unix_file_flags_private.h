/* The internal functions of unix_file_flags.h, shared by the library's own files and its tests only. */
#pragma once

#include "unix/file/unix_file_flags.h"

PB_EXTERN_C_BEGIN

/* At most one read-side and one write-side flag. */
PB_BOOL unix___FileFlagsCombinationValid(PB_INT flags);

PB_EXTERN_C_END

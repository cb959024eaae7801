/* The internal functions of pb_path_file.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_path_file.h"

PB_EXTERN_C_BEGIN

/* The same, the file getting exactly the permission bits mode (0600 for files with secrets). */
PB_BOOL pb___PathFileWriteBufferWithMode(pbPath *path, pbBuffer *buf, PB_INT mode);

PB_EXTERN_C_END

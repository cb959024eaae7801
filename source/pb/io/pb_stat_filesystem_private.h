/* The internal functions of pb_stat_filesystem.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_stat_filesystem.h"

PB_EXTERN_C_BEGIN

/* From the counts a file system reports: fragment size × blocks and × free blocks. Null when a
   count is negative or a product exceeds PB_INT_MAX. */
pbStatFilesystem *pb___StatFilesystemTryCreateFromBlocks(PB_INT fragmentSize, PB_INT blocks, PB_INT freeBlocks);

PB_EXTERN_C_END

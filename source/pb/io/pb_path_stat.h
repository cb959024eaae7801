/* Status by path: a file's size and modification time, a file system's size and free space. */
#pragma once

#include "pb/io/pb_path.h"
#include "pb/io/pb_stat.h"
#include "pb/io/pb_stat_filesystem.h"

PB_EXTERN_C_BEGIN

/* Null when the entry cannot be reached. Size only for a regular file (links are followed); no
   time when the calendar cannot hold it. A path flagged DIRECTORY gives a directory's status and
   null for anything else. */
pbStat *pbPathStat(pbPath *path);
/* Null when the file system cannot be asked or its size does not fit PB_INT. */
pbStatFilesystem *pbPathStatFilesystem(pbPath *path);

PB_EXTERN_C_END

/* File-system status: the size of a file system and the bytes free on it. A value with copy on
   write. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStatFilesystem pbStatFilesystem;

pbStatFilesystem *pbStatFilesystemCreate(PB_INT size, PB_INT availableSize);
pbStatFilesystem *pbStatFilesystemCreateFrom(pbStatFilesystem *source);

PB_INT pbStatFilesystemSize(pbStatFilesystem *stat);
void pbStatFilesystemSetSize(pbStatFilesystem **stat, PB_INT size);
PB_INT pbStatFilesystemAvailableSize(pbStatFilesystem *stat);
void pbStatFilesystemSetAvailableSize(pbStatFilesystem **stat, PB_INT availableSize);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STAT_FILESYSTEM, pbStatFilesystem, pbStatFilesystem);

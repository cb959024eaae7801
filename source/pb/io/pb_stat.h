/* File status: the size of a regular file and the modification time of an entry, each optional.
   A value with copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStat pbStat;
typedef struct pbTime pbTime;

/* No size (-1) and no modification time. */
pbStat *pbStatCreate(void);
pbStat *pbStatCreateFrom(pbStat *source);

/* -1 when absent. */
PB_INT pbStatSize(pbStat *stat);
PB_BOOL pbStatHasSize(pbStat *stat);
void pbStatSetSize(pbStat **stat, PB_INT size);
void pbStatDelSize(pbStat **stat);

/* A new reference, or null when absent. */
pbTime *pbStatModificationTime(pbStat *stat);
PB_BOOL pbStatHasModificationTime(pbStat *stat);
void pbStatSetModificationTime(pbStat **stat, pbTime *modificationTime);
void pbStatDelModificationTime(pbStat **stat);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STAT, pbStat, pbStat);

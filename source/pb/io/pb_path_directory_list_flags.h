/* Directory listing flags: recursion, relative paths, what to leave out and sorting. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_PATH_DIRECTORY_LIST_FLAG_RECURSIVE ((PB_INT)1)
#define PB_PATH_DIRECTORY_LIST_FLAG_RELATIVE ((PB_INT)2)
#define PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_FILES ((PB_INT)4)
/* With RECURSIVE, directories are still descended into. */
#define PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_DIRECTORIES ((PB_INT)8)
/* In path order. */
#define PB_PATH_DIRECTORY_LIST_FLAG_SORT ((PB_INT)16)

/* Keeps the low five bits. */
PB_INT pbPathDirectoryListFlagsNormalize(PB_INT flags);
PB_INT pbPathDirectoryListFlagsFromString(pbString *pbs);
pbString *pbPathDirectoryListFlagsToString(PB_INT flags);

PB_EXTERN_C_END

/* Path flags: what kind of start a path has (root, current directory, Windows volume or UNC
   server) and whether it names a directory. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_PATH_FLAG_DIRECTORY ((PB_INT)1)
#define PB_PATH_FLAG_CWD ((PB_INT)2)
#define PB_PATH_FLAG_FSROOT ((PB_INT)4)
#define PB_PATH_FLAG_WINDOWS_VOLUME ((PB_INT)8)
#define PB_PATH_FLAG_WINDOWS_UNC ((PB_INT)16)

#define PB___PATH_FLAGS_ALL ((PB_INT)31)

/* A UNC path keeps only UNC and DIRECTORY; a rooted path is not also relative to the current
   directory; unknown bits go. */
PB_INT pbPathFlagsNormalize(PB_INT flags);

/* Flag names joined by "|", parsed and normalised; and the names of a normalised word. */
PB_INT pbPathFlagsFromString(pbString *pbs);
pbString *pbPathFlagsToString(PB_INT flags);

PB_EXTERN_C_END

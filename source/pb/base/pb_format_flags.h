/* Format flags: the flag word that steers the number, boolean and text encoders. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

typedef PB_INT pbFormatFlags;

#define PB_FORMAT_FLAG_LEFTALIGN ((pbFormatFlags)1)
#define PB_FORMAT_FLAG_ZEROPAD ((pbFormatFlags)2)
#define PB_FORMAT_FLAG_NOSIGN ((pbFormatFlags)4)
#define PB_FORMAT_FLAG_PLUSPOS ((pbFormatFlags)8)
#define PB_FORMAT_FLAG_BLANKPOS ((pbFormatFlags)16)
#define PB_FORMAT_FLAG_UPPERCASE ((pbFormatFlags)32)
#define PB_FORMAT_FLAG_BASEMNEMONIC ((pbFormatFlags)64)
#define PB_FORMAT_FLAG_BASENUMERIC ((pbFormatFlags)128)
#define PB_FORMAT_FLAG_BASEDECIMAL ((pbFormatFlags)256)

/* Every flag that has a name. */
#define PB_FORMAT_FLAGS_ALL ((pbFormatFlags)511)

/* Resolves conflicting flags (left alignment over zero padding, no sign over plus and blank,
   plus over blank, letter prefixes over number prefixes) and drops unknown bits. */
pbFormatFlags pbFormatFlagsNormalize(pbFormatFlags flags);

/* Flag names joined by "|"; numbers are accepted as parts as well. The result is normalised. */
pbFormatFlags pbFormatFlagsFromString(pbString *pbs);
pbString *pbFormatFlagsToString(pbFormatFlags flags);

PB_EXTERN_C_END

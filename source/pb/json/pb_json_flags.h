/* JSON flags: the decoder's and encoder's switches. The value 1 has no name: it makes the decoder
   attach locations; it survives normalisation but has no text form. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB___JSON_FLAG_LOCATIONS ((PB_INT)1)
#define PB_JSON_FLAG_DECODE_NORMALIZE ((PB_INT)2)
#define PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE ((PB_INT)4)
#define PB_JSON_FLAG_DECODE_ACCEPT_ANY_HEXDIG ((PB_INT)8)
#define PB_JSON_FLAG_ENCODE_SINGLE_LINE ((PB_INT)16)
#define PB_JSON_FLAG_ENCODE_PACKED ((PB_INT)32)

/* Keeps the values 1 to 32 with SINGLE_LINE, 1 to 16 without it (PACKED needs SINGLE_LINE). */
PB_INT pbJsonFlagsNormalize(PB_INT flags);
/* Names joined by "|", normalised. */
PB_INT pbJsonFlagsFromString(pbString *pbs);
/* The names of the normalised flags, lowest bit first; the unnamed value 1 is left out. */
pbString *pbJsonFlagsToString(PB_INT flags);

PB_EXTERN_C_END

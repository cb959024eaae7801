/* The flags of a DTLS session: whether it answers peers it does not know yet. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_DTLS_FLAG_SERVER ((PB_INT)1)

PB_INT insDtlsFlagsNormalize(PB_INT flags);
PB_INT insDtlsFlagsFromString(pbString *text);
pbString *insDtlsFlagsToString(PB_INT flags);

PB_EXTERN_C_END

/* Which end of a connection this side is: the one that sends the ClientHello or the one that
   answers it. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_MODE_CLIENT ((PB_INT)0)
#define INS_MODE_SERVER ((PB_INT)1)

#define INS_MODE_OK(mode) ((mode) >= 0 && (mode) <= INS_MODE_SERVER)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT insModeFromString(pbString *text);
pbString *insModeToString(PB_INT mode);

PB_EXTERN_C_END

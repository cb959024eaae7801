/* Control flags (words of PB_INT): whether a control wants to write the system configuration,
   and how urgently. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define MAIN_CONTROL_FLAG_WRITE ((PB_INT)1)
#define MAIN_CONTROL_FLAG_WRITE_PREFERRED ((PB_INT)2)
#define MAIN_CONTROL_FLAG_WRITE_OVERRIDE ((PB_INT)4)
/* Wins a tie of priority against a registered control. */
#define MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL ((PB_INT)8)

/* Nothing without WRITE; OVERRIDE drops PREFERRED. */
PB_INT mainControlFlagsNormalize(PB_INT flags);
PB_INT mainControlFlagsFromString(pbString *pbs);
pbString *mainControlFlagsToString(PB_INT flags);

PB_EXTERN_C_END

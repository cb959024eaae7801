/* Schemes compare without regard to case; these functions take valid schemes only. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* A lower-cased copy. */
pbString *iriSchemeNormalize(pbString *scheme);
PB_INT iriSchemeCompare(pbString *schemeA, pbString *schemeB);
PB_BOOL iriSchemeEquals(pbString *schemeA, pbString *schemeB);
PB_BOOL iriSchemeEqualsCstr(pbString *schemeA, const char *text, PB_INT length);
PB_BOOL iriSchemeEqualsWcstr(pbString *schemeA, const PB_CHAR *text, PB_INT length);

PB_EXTERN_C_END

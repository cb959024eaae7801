/* Validation of the texts a JSON value holds. Each aborts on a null text. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

/* Not empty and wholly one number of the RFC 8259 grammar (no blanks, no "+", no leading zero). */
PB_BOOL pbJsonValidateNumber(pbString *jsonNumber);
/* Every character a code point from 0 to 0x10FFFF (surrogates included). */
PB_BOOL pbJsonValidateString(pbString *jsonString);
PB_BOOL pbJsonValidateMemberName(pbString *memberName);

PB_EXTERN_C_END

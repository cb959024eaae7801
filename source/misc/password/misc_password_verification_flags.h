/* The rules a password breaks, as a flag word: what a password check returns. */
#pragma once

#include "pb/base/pb_string.h"

/* Assigns one bit to each password rule, so that a single integer can report several failures at
   once. The values are distinct powers of two and combine with a bitwise or: 5 is 1 | 4, a
   password both too short and short of digits. Zero means that no rule was broken. */
PB_EXTERN_C_BEGIN

typedef PB_INT miscPasswordVerificationFlags;

#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_SHORT ((miscPasswordVerificationFlags)1)
#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_LONG ((miscPasswordVerificationFlags)2)
#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_DIGITS ((miscPasswordVerificationFlags)4)
#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CHARACTERS ((miscPasswordVerificationFlags)8)
#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_LOWER_CASE_CHARACTERS ((miscPasswordVerificationFlags)16)
#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_UPPER_CASE_CHARACTERS ((miscPasswordVerificationFlags)32)
#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_SPECIAL_CHARACTERS ((miscPasswordVerificationFlags)64)
/* miscPasswordVerify reports the five area flags, 4 to 64, only together with this one: once
   enough areas are met it clears them. */
#define MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CONSTRAINT_AREAS ((miscPasswordVerificationFlags)128)
#define MISC_PASSWORD_VERIFICATION_FLAG_PATTERNS ((miscPasswordVerificationFlags)256)
#define MISC_PASSWORD_VERIFICATION_FLAG_BLACKLIST ((miscPasswordVerificationFlags)512)
#define MISC_PASSWORD_VERIFICATION_FLAG_INVALID_CHARACTER ((miscPasswordVerificationFlags)1024)

miscPasswordVerificationFlags miscPasswordVerificationFlagsNormalize(miscPasswordVerificationFlags flags);
miscPasswordVerificationFlags miscPasswordVerificationFlagsFromString(pbString *pbs);
pbString *miscPasswordVerificationFlagsToString(miscPasswordVerificationFlags flags);

PB_EXTERN_C_END

/* The layout of a password policy, which the password check reads in place. */
#pragma once

#include "misc/password/misc_password_policy_options.h"

namespace misc::password {

/* The seven optional numbers, in field and store order; -1 is absent. */
enum Number {
    MIN_LENGTH,
    MAX_LENGTH,
    MIN_DIGITS,
    MIN_CHARACTERS,
    MIN_LOWER_CASE,
    MIN_UPPER_CASE,
    MIN_SPECIAL,
    NUMBERS
};

}  // namespace misc::password

struct miscPasswordPolicyOptions {
    pbObj obj;
    PB_INT numbers[misc::password::NUMBERS];
    PB_INT constraintAreas;
    PB_BOOL constraintAreasIsDefault;
    PB_BOOL patterns;
    PB_BOOL patternsIsDefault;
    pbVector *blacklist;
    pbString *invalidCharacters;
    PB_BOOL invalidCharactersIsDefault;
};

/* Password verification flags: one table of names; normalisation and the text form come with it. */
#include "misc/password/misc_password_verification_flags.h"

#include "misc/misc_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Gives each bit of the flag word its name in a single table, from which the macro at the end
// makes the normalising, parsing and formatting functions that the header declares. The rows
// follow the bits in ascending order, from 1 to 1024, just as the header defines them. A flag
// added to the header needs a row here as well, or the conversions do not know it.
constexpr pb::NamedValue kPasswordVerificationFlags[] = {
    PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_SHORT),
        PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_LONG),
            PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_DIGITS),
                PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CHARACTERS),
                    PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_LOWER_CASE_CHARACTERS),
                        PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_UPPER_CASE_CHARACTERS),
                            PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_SPECIAL_CHARACTERS),
                                PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_TOO_FEW_CONSTRAINT_AREAS),
                                         PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_PATTERNS),
                                                  PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_BLACKLIST),
                                                           PB_NAMED(MISC_PASSWORD_VERIFICATION_FLAG_INVALID_CHARACTER),
};
PB_FLAGSET_DEFINE(miscPasswordVerificationFlags, misc___PasswordVerificationFlags, kPasswordVerificationFlags, nullptr);

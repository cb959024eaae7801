/* The check of a password against a password policy. */
#pragma once

#include "misc/password/misc_password_policy_options.h"
#include "misc/password/misc_password_verification_flags.h"

PB_EXTERN_C_BEGIN

/* The rules the password breaks; 0 when it is acceptable. Safe on any thread. */
miscPasswordVerificationFlags miscPasswordVerify(miscPasswordPolicyOptions *opt, pbString *password);

PB_EXTERN_C_END

/* The X.509 stack identity mode enum. */
#include "cry/x509stack/cry_x509_stack_identity_mode.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Converts identity modes to and from their enumerant names through one table; a new mode needs a
// row here and a higher upper bound in CRY_X509_STACK_IDENTITY_MODE_OK, which now admits 0 to 2.
constexpr pb::NamedValue kStackIdentityModes[] = {PB_NAMED(CRY_X509_STACK_IDENTITY_MODE_FIXED),
                                                           PB_NAMED(CRY_X509_STACK_IDENTITY_MODE_GENERATE),
                                                                    PB_NAMED(CRY_X509_STACK_IDENTITY_MODE_VAULT)};
PB_ENUM_DEFINE(cryX509StackIdentityMode, cry___X509StackIdentityMode, kStackIdentityModes,
               CRY_X509_STACK_IDENTITY_MODE_OK, mode);

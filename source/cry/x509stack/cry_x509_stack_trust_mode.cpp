/* The X.509 stack trust mode enum. */
#include "cry/x509stack/cry_x509_stack_trust_mode.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Gives the macro below one table of the three trust modes, in the order of their values 0 to 2,
// for converting a mode to and from text.
constexpr pb::NamedValue kStackTrustModes[] = {PB_NAMED(CRY_X509_STACK_TRUST_MODE_FIXED),
                                                        PB_NAMED(CRY_X509_STACK_TRUST_MODE_SYSTEM),
                                                                 PB_NAMED(CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED)};
// The range check admits 0 to 2, so the -1 that stands for unknown text can't be mistaken for a
// mode.
PB_ENUM_DEFINE(cryX509StackTrustMode, cry___X509StackTrustMode, kStackTrustModes, CRY_X509_STACK_TRUST_MODE_OK,
               mode);

/* The validation policy flag set. */
#include "cry/x509/cry_x509_policy_flags.h"

#include "cry/cry_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Ties each policy flag's name to its bit in one table, from which the macro below makes the
// normalise, parse and print functions; a new flag needs an entry here.
constexpr pb::NamedValue kPolicyFlags[] = {
    PB_NAMED(CRY_X509_POLICY_FLAG_DISABLE_VALIDATION),
    PB_NAMED(CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS),
    PB_NAMED(CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING),
    PB_NAMED(CRY_X509_POLICY_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS),
};
PB_FLAGSET_DEFINE(cryX509PolicyFlags, cry___X509PolicyFlags, kPolicyFlags, nullptr);

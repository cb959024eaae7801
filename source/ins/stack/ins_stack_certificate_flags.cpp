/* The certificate flag set and its translation into validation policy flags. */
#include "ins/stack/ins_stack_certificate_flags.h"

#include "cry/x509/cry_x509_policy_flags.h"
#include "ins/base/ins_mode.h"
#include "ins/ins_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

namespace {

// Runs as the rule step of the set's normalizing, so the parser, the setter of the options and the
// policy translation below work with one form of each setting.
PB_INT certificateFlagsRules(PB_INT flags)
{
    // Not asking for a certificate already means not demanding one, so the weaker bit goes: 3 (1 |
    // 2) becomes 1, while 2 alone stays 2.
    if (flags & INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT) flags &= ~INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT;
    return flags;
}

/* Flags that carry over one to one. */
constexpr struct {
    // The two DONT_VALIDATE flags have no row, because which of them counts depends on the mode.
    PB_INT certificate, policy;
} kPolicyFlags[] = {
    {INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS, CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS},
    {INS_STACK_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING, CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING},
    {INS_STACK_CERTIFICATE_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS,
     CRY_X509_POLICY_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS},
};

}  // namespace

// A flag without a row here has no name, and normalizing would drop it.
constexpr pb::NamedValue kCertificateFlagNames[] = {
    PB_NAMED(INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT),
    PB_NAMED(INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT),
    PB_NAMED(INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT),
    PB_NAMED(INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER),
    PB_NAMED(INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS),
    PB_NAMED(INS_STACK_CERTIFICATE_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS),
    PB_NAMED(INS_STACK_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING),
};
PB_FLAGSET_DEFINE(insStackCertificateFlags, ins___StackCertificateFlags, kCertificateFlagNames, certificateFlagsRules);

extern "C" {

PB_INT insStackCertificateFlagsToCryX509PolicyFlags(PB_INT flags, PB_INT mode)
{
    PB_ASSERT(INS_MODE_OK( mode ));
    flags = insStackCertificateFlagsNormalize(flags);
    // The flag is named after the peer, not after this end: flags of 4 switch validation off for a
    // server and leave it on for a client.
    const PB_INT dontValidatePeer = mode == INS_MODE_SERVER ? INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT
                                                            : INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER;
    PB_INT policy = (flags & dontValidatePeer) ? CRY_X509_POLICY_FLAG_DISABLE_VALIDATION : 0;
    // Rows add up with the bit above: 24 (8 | 16) for a client gives DISABLE_VALIDATION and
    // DISABLE_SUBJECT_CHECKS together.
    for (const auto &entry : kPolicyFlags)
        if (flags & entry.certificate) policy |= entry.policy;
    return policy;
}

}  // extern "C"

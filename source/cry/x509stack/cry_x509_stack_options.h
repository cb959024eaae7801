/* cryX509StackOptions: the configuration of an X.509 stack: where its identity comes from, which
   certificates and SANs it trusts and the policy flags handed to its validators. A copy-on-write
   value whose modes, trust-identity switch and policy flags keep a default marker: set by their
   ...Default setter, cleared by their setter. */
#pragma once

#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509/cry_x509_policy_flags.h"
#include "cry/x509/cry_x509_sans.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

/* No typedef: the stack's function cryX509StackOptions() has the same name; after it the type is
   written "struct cryX509StackOptions". */
struct cryX509StackOptions;

/* Both modes FIXED, no identity nor vault identifier, empty lists and SAN set, trustIdentity
   false, policy flags 0; every marker set. */
cryX509StackOptions *cryX509StackOptionsCreate(void);
cryX509StackOptions *cryX509StackOptionsCreateFrom(cryX509StackOptions *source);

PB_INT cryX509StackOptionsIdentityMode(cryX509StackOptions *options);
void cryX509StackOptionsSetIdentityMode(cryX509StackOptions **options, PB_INT identityMode);
PB_BOOL cryX509StackOptionsIdentityModeDefault(cryX509StackOptions *options);
void cryX509StackOptionsSetIdentityModeDefault(cryX509StackOptions **options);

/* Null when absent. */
cryX509Identity *cryX509StackOptionsIdentity(cryX509StackOptions *options);
PB_BOOL cryX509StackOptionsHasIdentity(cryX509StackOptions *options);
void cryX509StackOptionsSetIdentity(cryX509StackOptions **options, cryX509Identity *identity);
void cryX509StackOptionsDelIdentity(cryX509StackOptions **options);

/* Null when absent. */
pbIdentifier *cryX509StackOptionsIdentityVaultIdentifier(cryX509StackOptions *options);
PB_BOOL cryX509StackOptionsHasIdentityVaultIdentifier(cryX509StackOptions *options);
void cryX509StackOptionsSetIdentityVaultIdentifier(cryX509StackOptions **options, pbIdentifier *identifier);
void cryX509StackOptionsDelIdentityVaultIdentifier(cryX509StackOptions **options);

PB_INT cryX509StackOptionsTrustMode(cryX509StackOptions *options);
void cryX509StackOptionsSetTrustMode(cryX509StackOptions **options, PB_INT trustMode);
PB_BOOL cryX509StackOptionsTrustModeDefault(cryX509StackOptions *options);
void cryX509StackOptionsSetTrustModeDefault(cryX509StackOptions **options);

/* The lists and the SAN set are never null; a setter replaces one whole. */
cryX509Certificates *cryX509StackOptionsSynchronizedTrustedCertificates(cryX509StackOptions *options);
void cryX509StackOptionsSetSynchronizedTrustedCertificates(cryX509StackOptions **options,
                                                           cryX509Certificates *certificates);
cryX509Certificates *cryX509StackOptionsTrustedCertificates(cryX509StackOptions *options);
void cryX509StackOptionsSetTrustedCertificates(cryX509StackOptions **options, cryX509Certificates *certificates);
cryX509Sans *cryX509StackOptionsTrustedSans(cryX509StackOptions *options);
void cryX509StackOptionsSetTrustedSans(cryX509StackOptions **options, cryX509Sans *sans);

PB_BOOL cryX509StackOptionsTrustIdentity(cryX509StackOptions *options);
void cryX509StackOptionsSetTrustIdentity(cryX509StackOptions **options, PB_BOOL trustIdentity);
PB_BOOL cryX509StackOptionsTrustIdentityDefault(cryX509StackOptions *options);
void cryX509StackOptionsSetTrustIdentityDefault(cryX509StackOptions **options);

PB_INT cryX509StackOptionsPolicyFlags(cryX509StackOptions *options);
/* Stores the normalised word. */
void cryX509StackOptionsSetPolicyFlags(cryX509StackOptions **options, PB_INT flags);
PB_BOOL cryX509StackOptionsPolicyFlagsDefault(cryX509StackOptions *options);
void cryX509StackOptionsSetPolicyFlagsDefault(cryX509StackOptions **options);

/* In member order: the modes, "trustIdentity" and "policyFlags" when full or not at default; the
   identity and vault identifier when present (the identity's private key only with
   includePrivate); the lists and the SAN set only when not empty, even when full. */
pbStore *cryX509StackOptionsStore(cryX509StackOptions *options, PB_BOOL full, PB_BOOL includePrivate);
/* Never fails: a member missing, of the wrong kind or unreadable leaves its default; a member
   applied clears its marker, even when it holds the default value. */
cryX509StackOptions *cryX509StackOptionsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_STACK_OPTIONS, cryX509StackOptions, cryX509StackOptions);

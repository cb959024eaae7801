/* X.509 stack options: the modes, the trust-identity switch and the policy flags in one settings
   table (pb_options_table.h); the identity, the vault identifier, the lists and the SAN set are
   kept beside it and stored between its members, in member order. */
#include "cry/x509stack/cry_x509_stack_options.h"

#include "cry/cry_private.h"
#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

namespace opt = pb::options;

// Holds a stack's configuration as a value that can be compared, copied, stored and restored.
// Setters go through optionsEdit, which gives the caller a private object before it is changed, so
// options already handed to a stack stay as they were. Compare, Store and Restore walk the members
// in one order, table slots and separate fields interleaved, and must be extended together. The
// slot numbers index both the slots and kStackSettings, and their order sets the ranges used in
// that walk, so a new slot has to be placed with all of these in mind.
enum : size_t { kSlotIdentityMode, kSlotTrustMode, kSlotTrustIdentity, kSlotPolicyFlags, kSlotCount };

// Each row must stand at the index of its enumerator, since defaults, storing and restoring pair
// slot i with row i.
constexpr opt::Setting kStackSettings[kSlotCount] = {
    opt::enumeration("identityMode", CRY_X509_STACK_IDENTITY_MODE_FIXED, cryX509StackIdentityModeToString,
                     cryX509StackIdentityModeFromString),
    opt::enumeration("trustMode", CRY_X509_STACK_TRUST_MODE_FIXED, cryX509StackTrustModeToString,
                     cryX509StackTrustModeFromString),
    opt::boolean("trustIdentity", false),
    opt::flags("policyFlags", 0, cryX509PolicyFlagsToString, cryX509PolicyFlagsFromString, cryX509PolicyFlagsNormalize),
};

}  // namespace

struct cryX509StackOptions {
    pbObj obj;
    opt::Slot slots[kSlotCount];
    // The identity and the vault identifier may be null, meaning not set. The two lists and the
    // SAN set start as empty objects, and their setters refuse null, so they are used without a
    // null check.
    cryX509Identity *identity;
    pbIdentifier *identityVaultIdentifier;
    cryX509Certificates *synchronizedTrustedCertificates;
    cryX509Certificates *trustedCertificates;
    cryX509Sans *trustedSans;
};

namespace {

void stackOptionsFree(pbObj *obj)
{
    auto *options = (cryX509StackOptions *)obj;
    opt::release(options->slots);
    pb::replace(&options->identity, nullptr);
    pb::replace(&options->identityVaultIdentifier, nullptr);
    pb::replace(&options->synchronizedTrustedCertificates, nullptr);
    pb::replace(&options->trustedCertificates, nullptr);
    pb::replace(&options->trustedSans, nullptr);
}

/* The run of table members from first up to, not including, end. */
std::span<const opt::Slot> slotsOf(const cryX509StackOptions *options, size_t first, size_t end)
{
    // With identity mode 0, trust mode 1, trust identity 2 and a count of 4, the range from 0 to 1
    // is the identity mode alone, 1 to 2 the trust mode alone, and 2 to 4 the last two members.
    return std::span<const opt::Slot>(options->slots).subspan(first, end - first);
}

std::span<const opt::Setting> settingsOf(size_t first, size_t end)
{
    return std::span<const opt::Setting>(kStackSettings).subspan(first, end - first);
}

// The first differing member decides the order. The stack compares options to see whether a commit
// changed them, so a member left out here could change without being noticed.
PB_INT stackOptionsCompare(pbObj *objA, pbObj *objB)
{
    const cryX509StackOptions *a = cryX509StackOptionsFrom(objA);
    const cryX509StackOptions *b = cryX509StackOptionsFrom(objB);
    if (PB_INT r =
            opt::compare(slotsOf(a, kSlotIdentityMode, kSlotTrustMode), slotsOf(b, kSlotIdentityMode, kSlotTrustMode)))
        return r;
    // These two may be null and need the optional comparison; the lists and SANs below are
    // compared directly.
    if (PB_INT r = cry::compareOptional(a->identity, b->identity)) return r;
    if (PB_INT r = cry::compareOptional(a->identityVaultIdentifier, b->identityVaultIdentifier)) return r;
    if (PB_INT r = opt::compare(slotsOf(a, kSlotTrustMode, kSlotTrustIdentity),
                                slotsOf(b, kSlotTrustMode, kSlotTrustIdentity)))
        return r;
    if (PB_INT r = cryX509CertificatesCompare(a->synchronizedTrustedCertificates, b->synchronizedTrustedCertificates))
        return r;
    if (PB_INT r = cryX509CertificatesCompare(a->trustedCertificates, b->trustedCertificates)) return r;
    if (PB_INT r = cryX509SansCompare(a->trustedSans, b->trustedSans)) return r;
    return opt::compare(slotsOf(a, kSlotTrustIdentity, kSlotCount), slotsOf(b, kSlotTrustIdentity, kSlotCount));
}

cryX509StackOptions *optionsRead(cryX509StackOptions *options)
{
    PB_ASSERT(options);
    return options;
}

// Makes the caller's object private, copying it with cryX509StackOptionsCreateFrom when needed.
// The pointer may change, which is why each setter takes its address; a plain pointer kept from
// before the call may still mean the old object.
cryX509StackOptions *optionsEdit(cryX509StackOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, cryX509StackOptionsCreateFrom);
}

// Does not check the value: the public setters assert, normalize or reduce it to 0 or 1 first.
void optionsSet(cryX509StackOptions **options, size_t member, PB_INT value)
{
    opt::setValue(optionsEdit(options)->slots[member], value);
}

void optionsSetDefault(cryX509StackOptions **options, size_t member)
{
    opt::setDefault(optionsEdit(options)->slots[member], kStackSettings[member]);
}

PB_BOOL optionsIsDefault(cryX509StackOptions *options, size_t member)
{
    // Reads the slot's own flag; the value is not compared with the default.
    return PB_BOOL_FROM(optionsRead(options)->slots[member].isDefault);
}

void storeMembers(pbStore **store, cryX509StackOptions *options, size_t first, size_t end, PB_BOOL full)
{
    opt::store(store, slotsOf(options, first, end), settingsOf(first, end), full);
}

void restoreMembers(pbStore *store, cryX509StackOptions *options, size_t first, size_t end)
{
    // Handles each slot by itself with the row of the same index, so the caller can restore other
    // members between two runs.
    for (size_t i = first; i < end; i++) opt::restoreOne(store, options->slots[i], kStackSettings[i]);
}

void storeList(pbStore **store, const char *key, cryX509Certificates *certificates)
{
    // An empty list gets no key. Restore then keeps the empty list it started with, so the round
    // trip gives equal options.
    if (cryX509CertificatesCertificatesLength(certificates) == 0) return;
    pbStoreSetStoreCstr(store, key, -1, pb::adopt(cryX509CertificatesStore(certificates)).get());
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_STACK_OPTIONS, cryX509StackOptions, cryX509StackOptions, stackOptionsFree,
               stackOptionsCompare, nullptr);

extern "C" {

// The result is complete without further calls: default modes and flags, no identity, no vault
// identifier, and empty trust lists.
cryX509StackOptions *cryX509StackOptionsCreate(void)
{
    cryX509StackOptions *options = cryX509StackOptionsCreateObj();
    opt::reset(options->slots, kStackSettings);
    options->synchronizedTrustedCertificates = cryX509CertificatesCreate();
    options->trustedCertificates = cryX509CertificatesCreate();
    options->trustedSans = cryX509SansCreate();
    return options;
}

// Copies the slots but shares the objects by taking references. That works because the setters in
// this file replace a pointer and do not alter the object behind it.
cryX509StackOptions *cryX509StackOptionsCreateFrom(cryX509StackOptions *source)
{
    PB_ASSERT(source);
    cryX509StackOptions *options = cryX509StackOptionsCreateObj();
    opt::copy(options->slots, source->slots);
    options->identity = cry::retained(source->identity);
    options->identityVaultIdentifier = cry::retained(source->identityVaultIdentifier);
    options->synchronizedTrustedCertificates = cry::retained(source->synchronizedTrustedCertificates);
    options->trustedCertificates = cry::retained(source->trustedCertificates);
    options->trustedSans = cry::retained(source->trustedSans);
    return options;
}

PB_INT cryX509StackOptionsIdentityMode(cryX509StackOptions *options)
{
    return optionsRead(options)->slots[kSlotIdentityMode].value;
}

void cryX509StackOptionsSetIdentityMode(cryX509StackOptions **options, PB_INT identityMode)
{
    // A value outside 0 to 2 is a caller's error, not an input to be corrected.
    PB_ASSERT(CRY_X509_STACK_IDENTITY_MODE_OK( identityMode ));
    optionsSet(options, kSlotIdentityMode, identityMode);
}

PB_BOOL cryX509StackOptionsIdentityModeDefault(cryX509StackOptions *options)
{
    return optionsIsDefault(options, kSlotIdentityMode);
}

void cryX509StackOptionsSetIdentityModeDefault(cryX509StackOptions **options)
{
    optionsSetDefault(options, kSlotIdentityMode);
}

// Returns a new reference that the caller releases, or null when no identity is set.
cryX509Identity *cryX509StackOptionsIdentity(cryX509StackOptions *options)
{
    return cry::retained(optionsRead(options)->identity);
}

PB_BOOL cryX509StackOptionsHasIdentity(cryX509StackOptions *options)
{
    return PB_BOOL_FROM(optionsRead(options)->identity);
}

// Leaves the identity mode alone. The stack uses this identity only in the fixed mode, but it is
// kept and stored in the other modes too.
void cryX509StackOptionsSetIdentity(cryX509StackOptions **options, cryX509Identity *identity)
{
    PB_ASSERT(identity);
    // The options take their own reference; the caller keeps the one it has.
    pb::replace(&optionsEdit(options)->identity, cryX509IdentityRetain(identity));
}

void cryX509StackOptionsDelIdentity(cryX509StackOptions **options)
{
    pb::replace(&optionsEdit(options)->identity, nullptr);
}

// Returns a new reference or null. The stack reads it only in the vault mode and treats null as
// having no identity.
pbIdentifier *cryX509StackOptionsIdentityVaultIdentifier(cryX509StackOptions *options)
{
    return cry::retained(optionsRead(options)->identityVaultIdentifier);
}

PB_BOOL cryX509StackOptionsHasIdentityVaultIdentifier(cryX509StackOptions *options)
{
    return PB_BOOL_FROM(optionsRead(options)->identityVaultIdentifier);
}

// Only the identifier is kept. The vault item is looked up by the stack in each pass, so it need
// not exist yet.
void cryX509StackOptionsSetIdentityVaultIdentifier(cryX509StackOptions **options, pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    pb::replace(&optionsEdit(options)->identityVaultIdentifier, pbIdentifierRetain(identifier));
}

void cryX509StackOptionsDelIdentityVaultIdentifier(cryX509StackOptions **options)
{
    pb::replace(&optionsEdit(options)->identityVaultIdentifier, nullptr);
}

PB_INT cryX509StackOptionsTrustMode(cryX509StackOptions *options)
{
    return optionsRead(options)->slots[kSlotTrustMode].value;
}

void cryX509StackOptionsSetTrustMode(cryX509StackOptions **options, PB_INT trustMode)
{
    // The stack sends any mode other than system and synchronized to its fixed trust state, so
    // this assert is what catches a bad value.
    PB_ASSERT(CRY_X509_STACK_TRUST_MODE_OK( trustMode ));
    optionsSet(options, kSlotTrustMode, trustMode);
}

PB_BOOL cryX509StackOptionsTrustModeDefault(cryX509StackOptions *options)
{
    return optionsIsDefault(options, kSlotTrustMode);
}

void cryX509StackOptionsSetTrustModeDefault(cryX509StackOptions **options)
{
    optionsSetDefault(options, kSlotTrustMode);
}

// Returns a new reference to a list that may be empty. The stack adds it to the trusted
// certificates only in the synchronized trust mode.
cryX509Certificates *cryX509StackOptionsSynchronizedTrustedCertificates(cryX509StackOptions *options)
{
    return cryX509CertificatesRetain(optionsRead(options)->synchronizedTrustedCertificates);
}

void cryX509StackOptionsSetSynchronizedTrustedCertificates(cryX509StackOptions **options,
                                                           cryX509Certificates *certificates)
{
    PB_ASSERT(certificates);
    // The old list loses only this object's reference; other options that share it keep theirs.
    pb::replace(&optionsEdit(options)->synchronizedTrustedCertificates, cryX509CertificatesRetain(certificates));
}

// These certificates are trusted in every trust mode; the system or synchronized ones are appended
// to them.
cryX509Certificates *cryX509StackOptionsTrustedCertificates(cryX509StackOptions *options)
{
    return cryX509CertificatesRetain(optionsRead(options)->trustedCertificates);
}

void cryX509StackOptionsSetTrustedCertificates(cryX509StackOptions **options, cryX509Certificates *certificates)
{
    PB_ASSERT(certificates);
    pb::replace(&optionsEdit(options)->trustedCertificates, cryX509CertificatesRetain(certificates));
}

// Returns a new reference to the set, which the stack takes over in every trust mode.
cryX509Sans *cryX509StackOptionsTrustedSans(cryX509StackOptions *options)
{
    return cryX509SansRetain(optionsRead(options)->trustedSans);
}

void cryX509StackOptionsSetTrustedSans(cryX509StackOptions **options, cryX509Sans *sans)
{
    PB_ASSERT(sans);
    pb::replace(&optionsEdit(options)->trustedSans, cryX509SansRetain(sans));
}

PB_BOOL cryX509StackOptionsTrustIdentity(cryX509StackOptions *options)
{
    return PB_BOOL_FROM(optionsRead(options)->slots[kSlotTrustIdentity].value);
}

void cryX509StackOptionsSetTrustIdentity(cryX509StackOptions **options, PB_BOOL trustIdentity)
{
    // Any true value becomes 1, so two options that both have the switch on compare equal.
    optionsSet(options, kSlotTrustIdentity, trustIdentity ? 1 : 0);
}

PB_BOOL cryX509StackOptionsTrustIdentityDefault(cryX509StackOptions *options)
{
    return optionsIsDefault(options, kSlotTrustIdentity);
}

void cryX509StackOptionsSetTrustIdentityDefault(cryX509StackOptions **options)
{
    optionsSetDefault(options, kSlotTrustIdentity);
}

PB_INT cryX509StackOptionsPolicyFlags(cryX509StackOptions *options)
{
    return optionsRead(options)->slots[kSlotPolicyFlags].value;
}

void cryX509StackOptionsSetPolicyFlags(cryX509StackOptions **options, PB_INT flags)
{
    // Normalized before it is kept, with the same function that the table row names.
    optionsSet(options, kSlotPolicyFlags, cryX509PolicyFlagsNormalize(flags));
}

PB_BOOL cryX509StackOptionsPolicyFlagsDefault(cryX509StackOptions *options)
{
    return optionsIsDefault(options, kSlotPolicyFlags);
}

void cryX509StackOptionsSetPolicyFlagsDefault(cryX509StackOptions **options)
{
    optionsSetDefault(options, kSlotPolicyFlags);
}

// Writes the members in the order used by the comparison. Separate fields are written only when
// set or not empty, whatever the modes are, so an identity unused by the current mode is kept as
// well.
pbStore *cryX509StackOptionsStore(cryX509StackOptions *options, PB_BOOL full, PB_BOOL includePrivate)
{
    optionsRead(options);
    auto store = pb::adopt(pbStoreCreate());
    storeMembers(store.ptr(), options, kSlotIdentityMode, kSlotTrustMode, full);
    // The private key goes into the store only if the caller asked for it with includePrivate; the
    // stack's trace passes false.
    if (options->identity)
        pbStoreSetStoreCstr(store.ptr(), "identity", -1,
                            pb::adopt(cryX509IdentityStore(options->identity, includePrivate)).get());
    if (options->identityVaultIdentifier)
        pbStoreSetValueCstr(store.ptr(), "identityVaultIdentifier", -1,
                            pb::adopt(pbIdentifierString(options->identityVaultIdentifier)).get());
    storeMembers(store.ptr(), options, kSlotTrustMode, kSlotTrustIdentity, full);
    storeList(store.ptr(), "synchronizedTrustedCertificates", options->synchronizedTrustedCertificates);
    storeList(store.ptr(), "trustedCertificates", options->trustedCertificates);
    if (cryX509SansLength(options->trustedSans) > 0)
        pbStoreSetStoreCstr(store.ptr(), "trustedSans", -1, pb::adopt(cryX509SansStore(options->trustedSans)).get());
    storeMembers(store.ptr(), options, kSlotTrustIdentity, kSlotCount, full);
    return store.release();
}

// Starts from the defaults, so a key that is missing from the store leaves its member at the
// default, unset or empty.
cryX509StackOptions *cryX509StackOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(cryX509StackOptionsCreate());
    restoreMembers(store, options.get(), kSlotIdentityMode, kSlotTrustMode);
    // Assigned directly, as is the vault identifier below, because Create left both null and there
    // is no old reference to release.
    if (auto identity = pb::adopt(pbStoreStoreCstr(store, "identity", -1)))
        options.get()->identity = cryX509IdentityRestore(identity.get());
    // Text that does not parse gives null, the same as no identifier, and does not make the
    // restore fail.
    if (auto text = pb::adopt(pbStoreValueCstr(store, "identityVaultIdentifier", -1)))
        options.get()->identityVaultIdentifier = pbIdentifierTryCreateFromString(text.get());
    restoreMembers(store, options.get(), kSlotTrustMode, kSlotTrustIdentity);
    // Unlike the identity, the list already holds the empty object from Create, so it has to be
    // replaced and the old reference released.
    if (auto sync = pb::adopt(pbStoreStoreCstr(store, "synchronizedTrustedCertificates", -1)))
        pb::replace(&options.get()->synchronizedTrustedCertificates, cryX509CertificatesRestore(sync.get()));
    if (auto trusted = pb::adopt(pbStoreStoreCstr(store, "trustedCertificates", -1)))
        pb::replace(&options.get()->trustedCertificates, cryX509CertificatesRestore(trusted.get()));
    if (auto sans = pb::adopt(pbStoreStoreCstr(store, "trustedSans", -1)))
        pb::replace(&options.get()->trustedSans, cryX509SansRestore(sans.get()));
    restoreMembers(store, options.get(), kSlotTrustIdentity, kSlotCount);
    return options.release();
}

}  // extern "C"

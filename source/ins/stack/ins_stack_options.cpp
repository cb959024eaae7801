/* TLS/DTLS stack options: twelve members in one settings table (pb_options_table.h); the defaults
   set, the members whose default depends on it and the DTLS debug switch are kept beside it. */
#include "ins/stack/ins_stack_options.h"

#include "cs/object/cs_object_record.h"
#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Indexes into both kSettings and the slots of an options object, so the order here must be that
// of the rows in kSettings. kDefaults has to stay first: the restore reads it separately and
// handles the rest as everything after index 0.
enum : size_t {
    kDefaults,
    kName,
    kFallbackMode,
    kFlags,
    kCertificateFlags,
    kPurpose,
    kHandshakeTimeout,
    kMaxDatagram,
    kRenegotiateInterval,
    kDebug,
    kSecurityLevel,
    kCipherList,
    kCount
};

namespace opt = pb::options;

/* The STANDARD defaults; kDtlsSrtp below holds where DTLS_SRTP differs. The marker of "defaults"
   stands for STANDARD and that of "dtlsDebug" for false, so a plain store leaves out exactly
   those. */
constexpr opt::Setting kSettings[kCount] = {
    opt::enumeration("defaults", INS_STACK_DEFAULTS_STANDARD, insStackDefaultsToString, insStackDefaultsFromString),
    opt::text("cryX509StackName", nullptr, csObjectRecordNameOk).unmarked(),
    opt::enumeration("cryX509StackFallbackMode", INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK,
                     insStackCryX509StackFallbackModeToString, insStackCryX509StackFallbackModeFromString),
    opt::flags("flags", INS_STACK_FLAG_DISABLE_TLS_V1 | INS_STACK_FLAG_DISABLE_TLS_V1_1, insStackFlagsToString,
               insStackFlagsFromString, insStackFlagsNormalize),
    opt::flags("certificateFlags", 0, insStackCertificateFlagsToString, insStackCertificateFlagsFromString,
               insStackCertificateFlagsNormalize),
    // Off by default: libssl then checks the peer certificate's purpose against the end it plays.
    opt::boolean("disablePurposeVerification", false),
    opt::integer("handshakeTimeout", 10000, 1),
    opt::integer("dtlsMaxDatagram", 1400, 1),
    opt::integer("dtlsRenegotiateInterval", -1, 1).orNone(-1),
    opt::boolean("dtlsDebug", false),
    opt::enumeration("opensslSecurityLevel", INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM,
                     insStackOpensslSecurityLevelToString, insStackOpensslSecurityLevelFromString),
    opt::text("opensslCipherList").unmarked(),
};

/* DTLS-SRTP peers are checked by the fingerprint their signalling carries, not by a chain, so
   such a stack validates no certificate and accepts any purpose. */
constexpr struct {
    // An index from the enum above. A member listed here must also be in kFollowing, or a switch
    // of the defaults set would not bring it its new value.
    size_t member;
    PB_INT value;
} kDtlsSrtp[] = {
    {kFallbackMode, INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP},
    {kCertificateFlags, INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT | INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER},
    {kPurpose, 1},
};

/* The members that follow the defaults set, in the order a change of the set re-applies them. */
constexpr size_t kFollowing[] = {kFallbackMode,    kFlags,      kCertificateFlags,   kPurpose,
                                 kHandshakeTimeout, kMaxDatagram, kRenegotiateInterval, kSecurityLevel};

}  // namespace

// Holders share an options object by reference, and setters change it only through edit(). A
// member added outside the slots needs its own line in both optionsFree and
// insStackOptionsCreateFrom.
struct insStackOptions {
    pbObj obj;
    // Besides its value or text, a slot carries isDefault, by which a switch of the defaults set
    // tells the members it may change from those it must leave alone.
    opt::Slot slots[kCount];
    cryX509Stack *stack;  // a program's own, never stored
};

namespace {

void optionsFree(pbObj *obj)
{
    auto *options = (insStackOptions *)obj;
    opt::release(options->slots);
    // The stack lies beside the slots, so releasing them does not drop this reference.
    pb::replace(&options->stack, nullptr);
}

// The read path of the getters. The reference points into the options object and must not be used
// after the object is released or replaced by an edit.
const opt::Slot &slot(insStackOptions *options, size_t member)
{
    PB_ASSERT(options);
    return options->slots[member];
}

// Each setter comes through here, so that a change never shows in options another holder shares:
// makePrivate gets the copy function for that case. *options may then be a different object, so no
// slot reference may be kept across the call. The new identity matters too, as a stack's process
// compares options by pointer to see whether they changed.
insStackOptions *edit(insStackOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, insStackOptionsCreateFrom);
}

// Checks nothing itself: the public setters assert the range or normalize the flags before they
// call it.
void set(insStackOptions **options, size_t member, PB_INT value) { opt::setValue(edit(options)->slots[member], value); }

// The marker comes from the value, not from how it was set. STANDARD chosen explicitly still
// counts as default, while DTLS_SRTP never does and so always reaches a plain store.
void markDefaults(opt::Slot &defaults) { defaults.isDefault = defaults.value == INS_STACK_DEFAULTS_STANDARD; }
void markDebug(opt::Slot &debug) { debug.isDefault = debug.value == 0; }

/* The member's default for the options' current defaults set, marked as such. */
void applyDefault(insStackOptions *options, size_t member)
{
    // The STANDARD value and the marker come first, then only the value is overwritten. Under
    // DTLS_SRTP the certificate flags thus become 12 (4 | 8) and still count as default, so a
    // later switch back to STANDARD returns them to 0.
    opt::setDefault(options->slots[member], kSettings[member]);
    if (options->slots[kDefaults].value != INS_STACK_DEFAULTS_DTLS_SRTP) return;
    for (const auto &entry : kDtlsSrtp)
        if (entry.member == member) options->slots[member].value = entry.value;
}

// Gives up an explicit setting. The value taken is that of the defaults set in force now, and it
// follows later switches again.
void setDefault(insStackOptions **options, size_t member) { applyDefault(edit(options), member); }

// Works on the object in place, so the caller must hold it alone: either fresh from a create or
// through edit().
void switchDefaults(insStackOptions *options, PB_INT dflt)
{
    // Has to come before the loop, since applyDefault reads the set from this slot.
    options->slots[kDefaults].value = dflt;
    markDefaults(options->slots[kDefaults]);
    // Going from STANDARD to DTLS_SRTP turns a purpose member still at its default from 0 to 1,
    // but a fallback mode no longer marked as default keeps its value. Name, cipher list and debug
    // switch are not in the list and never move.
    for (size_t member : kFollowing)
        if (options->slots[member].isDefault) applyDefault(options, member);
}

// The caller owns the reference it gets and has to release it; null means that no text is set.
pbString *text(insStackOptions *options, size_t member)
{
    pbString *t = slot(options, member).text;
    return t ? pbStringRetain(t) : nullptr;
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_STACK_OPTIONS, insStackOptions, insStackOptions, optionsFree, nullptr, nullptr);

extern "C" {

insStackOptions *insStackOptionsCreate(void)
{
    insStackOptions *options = insStackOptionsCreateObj();
    // Puts the members at their STANDARD values. The stack is not in the table, and new options
    // have none.
    opt::reset(options->slots, kSettings);
    return options;
}

// Also the copy edit() makes, so whatever is left out here would vanish at the first change to
// shared options.
insStackOptions *insStackOptionsCreateFrom(insStackOptions *source)
{
    PB_ASSERT(source);
    insStackOptions *options = insStackOptionsCreateObj();
    opt::copy(options->slots, source->slots);
    if (source->stack) options->stack = cryX509StackRetain(source->stack);
    return options;
}

pbStore *insStackOptionsStore(insStackOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    // Members at the default of DTLS_SRTP are left out of a plain store as well: certificate flags
    // of 12 are not written, but "defaults" is, and the restore gets the 12 back from it.
    opt::store(store.ptr(), options->slots, kSettings, full);
    return store.release();
}

insStackOptions *insStackOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(insStackOptionsCreate());
    // The set first, through its setter, so that every member read after it overrides its default.
    auto dflt = pb::adopt(pbStoreValueCstr(store, kSettings[kDefaults].key, -1));
    // A missing entry and an unknown name both end as -1, which leaves the STANDARD values from
    // the create in place.
    const PB_INT value = dflt ? insStackDefaultsFromString(dflt.get()) : -1;
    // The options are new and every following member is still at its default, so the switch
    // reaches all of them.
    if (value >= 0) switchDefaults(options.get(), value);
    // Both spans skip the first entry, so that each slot still meets its own setting.
    opt::restore(store, std::span(options->slots).subspan(1), std::span(kSettings).subspan(1));
    // A stored false counts as default again, as it does after the setter.
    markDebug(options->slots[kDebug]);
    return options.release();
}

PB_INT insStackOptionsDefaults(insStackOptions *options) { return slot(options, kDefaults).value; }

void insStackOptionsSetDefaults(insStackOptions **options, PB_INT dflt)
{
    PB_ASSERT(INS_STACK_DEFAULTS_OK( dflt ));
    // Members set explicitly stay as they are; to bring one under the new set, call its own
    // SetDefault function.
    switchDefaults(edit(options), dflt);
}

cryX509Stack *insStackOptionsCryX509Stack(insStackOptions *options)
{
    PB_ASSERT(options);
    // Hands out a reference of the caller's own, so the stack outlives a later change or release
    // of the options.
    return options->stack ? cryX509StackRetain(options->stack) : nullptr;
}

PB_BOOL insStackOptionsHasCryX509Stack(insStackOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->stack);
}

void insStackOptionsSetCryX509Stack(insStackOptions **options, cryX509Stack *stack)
{
    PB_ASSERT(stack);
    // The new reference is taken before the old one is dropped, so setting the stack already held
    // does no harm. A name set earlier stays; the stack's process follows the object first and the
    // name only without one.
    pb::replace(&edit(options)->stack, cryX509StackRetain(stack));
}

// Leaves the name alone, so a stack given these options goes back to following the name if there
// is one.
void insStackOptionsDelCryX509Stack(insStackOptions **options) { pb::replace(&edit(options)->stack, nullptr); }

pbString *insStackOptionsCryX509StackName(insStackOptions *options) { return text(options, kName); }

PB_BOOL insStackOptionsHasCryX509StackName(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kName).text);
}

void insStackOptionsSetCryX509StackName(insStackOptions **options, pbString *stackName)
{
    PB_ASSERT(stackName);
    // The same check stands in the settings row, where it covers names read from a store.
    PB_ASSERT(csObjectRecordNameOk( stackName ));
    opt::setText(edit(options)->slots[kName], stackName);
}

// Without a name and without a stack object, the fallback mode decides which private X.509 stack
// is made.
void insStackOptionsDelCryX509StackName(insStackOptions **options) { opt::setText(edit(options)->slots[kName], nullptr); }

PB_INT insStackOptionsCryX509StackFallbackMode(insStackOptions *options) { return slot(options, kFallbackMode).value; }

// Has an effect only while the options hold neither an X.509 stack nor a name; the stack's process
// makes no new private stack otherwise.
void insStackOptionsSetCryX509StackFallbackMode(insStackOptions **options, PB_INT fallback)
{
    PB_ASSERT(INS_STACK_CRY_X509_STACK_FALLBACK_MODE_OK( fallback ));
    set(options, kFallbackMode, fallback);
}

PB_BOOL insStackOptionsCryX509StackFallbackModeDefault(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kFallbackMode).isDefault);
}

void insStackOptionsSetCryX509StackFallbackModeDefault(insStackOptions **options) { setDefault(options, kFallbackMode); }

PB_INT insStackOptionsFlags(insStackOptions *options) { return slot(options, kFlags).value; }

// Replaces the whole set. To add one flag, read the current value first, or the default bits that
// disable TLS 1.0 and 1.1 are lost.
void insStackOptionsSetFlags(insStackOptions **options, PB_INT flags)
{
    set(options, kFlags, insStackFlagsNormalize(flags));
}

PB_BOOL insStackOptionsFlagsDefault(insStackOptions *options) { return PB_BOOL_FROM(slot(options, kFlags).isDefault); }

void insStackOptionsSetFlagsDefault(insStackOptions **options) { setDefault(options, kFlags); }

PB_INT insStackOptionsCertificateFlags(insStackOptions *options) { return slot(options, kCertificateFlags).value; }

// The getter may return less than was passed in: 3 is kept as 1, because of the rule of the flag
// set.
void insStackOptionsSetCertificateFlags(insStackOptions **options, PB_INT flags)
{
    set(options, kCertificateFlags, insStackCertificateFlagsNormalize(flags));
}

PB_BOOL insStackOptionsCertificateFlagsDefault(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kCertificateFlags).isDefault);
}

void insStackOptionsSetCertificateFlagsDefault(insStackOptions **options) { setDefault(options, kCertificateFlags); }

PB_BOOL insStackOptionsDisablePurposeVerification(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kPurpose).value);
}

// Any nonzero argument is kept as 1, the value the DTLS_SRTP defaults use.
void insStackOptionsSetDisablePurposeVerification(insStackOptions **options, PB_BOOL disable)
{
    set(options, kPurpose, disable ? 1 : 0);
}

PB_BOOL insStackOptionsDisablePurposeVerificationDefault(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kPurpose).isDefault);
}

void insStackOptionsSetDisablePurposeVerificationDefault(insStackOptions **options) { setDefault(options, kPurpose); }

PB_INT insStackOptionsHandshakeTimeout(insStackOptions *options) { return slot(options, kHandshakeTimeout).value; }

void insStackOptionsSetHandshakeTimeout(insStackOptions **options, PB_INT handshakeTimeout)
{
    // Zero is refused as well, matching the minimum of 1 in the settings row, so there is no value
    // for an endless handshake.
    PB_ASSERT(handshakeTimeout > 0);
    set(options, kHandshakeTimeout, handshakeTimeout);
}

PB_BOOL insStackOptionsHandshakeTimeoutDefault(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kHandshakeTimeout).isDefault);
}

void insStackOptionsSetHandshakeTimeoutDefault(insStackOptions **options) { setDefault(options, kHandshakeTimeout); }

PB_INT insStackOptionsDtlsMaxDatagram(insStackOptions *options) { return slot(options, kMaxDatagram).value; }

void insStackOptionsSetDtlsMaxDatagram(insStackOptions **options, PB_INT maxDatagram)
{
    // The same minimum of 1 as in the settings row; the default is 1400.
    PB_ASSERT(maxDatagram > 0);
    set(options, kMaxDatagram, maxDatagram);
}

PB_BOOL insStackOptionsDtlsMaxDatagramDefault(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kMaxDatagram).isDefault);
}

void insStackOptionsSetDtlsMaxDatagramDefault(insStackOptions **options) { setDefault(options, kMaxDatagram); }

PB_INT insStackOptionsDtlsRenegotiateInterval(insStackOptions *options)
{
    // Gives -1 when no interval is set, so ask the Has function before using the value as a time.
    return slot(options, kRenegotiateInterval).value;
}

PB_BOOL insStackOptionsHasDtlsRenegotiateInterval(insStackOptions *options)
{
    // Comparing with -1 is enough: the setter takes positive values only, and the settings row
    // allows just -1 beside them.
    return PB_BOOL_FROM(slot(options, kRenegotiateInterval).value != -1);
}

void insStackOptionsSetDtlsRenegotiateInterval(insStackOptions **options, PB_INT renegotiateInterval)
{
    PB_ASSERT(renegotiateInterval > 0);
    set(options, kRenegotiateInterval, renegotiateInterval);
}

// Writes -1 past the setter, whose assertion would refuse it. Both defaults sets have -1 as well,
// so this and the SetDefault function give the same value today.
void insStackOptionsDelDtlsRenegotiateInterval(insStackOptions **options) { set(options, kRenegotiateInterval, -1); }

PB_BOOL insStackOptionsDtlsRenegotiateIntervalDefault(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kRenegotiateInterval).isDefault);
}

void insStackOptionsSetDtlsRenegotiateIntervalDefault(insStackOptions **options)
{
    setDefault(options, kRenegotiateInterval);
}

PB_BOOL insStackOptionsDtlsDebug(insStackOptions *options) { return PB_BOOL_FROM(slot(options, kDebug).value); }

void insStackOptionsSetDtlsDebug(insStackOptions **options, PB_BOOL debug)
{
    // Does not use set(), because the marker of this member has to follow its value: on is stored,
    // off is left out of a plain store.
    opt::Slot &s = edit(options)->slots[kDebug];
    s.value = debug ? 1 : 0;
    markDebug(s);
}

PB_INT insStackOptionsOpensslSecurityLevel(insStackOptions *options) { return slot(options, kSecurityLevel).value; }

void insStackOptionsSetOpensslSecurityLevel(insStackOptions **options, PB_INT securityLevel)
{
    // The setter takes the enumerant, not OpenSSL's number: for OpenSSL's level 2 pass LEVEL_112,
    // which is 3.
    PB_ASSERT(INS_STACK_OPENSSL_SECURITY_LEVEL_OK( securityLevel ));
    set(options, kSecurityLevel, securityLevel);
}

PB_BOOL insStackOptionsOpensslSecurityLevelDefault(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kSecurityLevel).isDefault);
}

// Both defaults sets give SYSTEM, which leaves the level the library is configured with.
void insStackOptionsSetOpensslSecurityLevelDefault(insStackOptions **options) { setDefault(options, kSecurityLevel); }

pbString *insStackOptionsOpensslCipherList(insStackOptions *options) { return text(options, kCipherList); }

PB_BOOL insStackOptionsHasOpensslCipherList(insStackOptions *options)
{
    return PB_BOOL_FROM(slot(options, kCipherList).text);
}

void insStackOptionsSetOpensslCipherList(insStackOptions **options, pbString *cipherList)
{
    PB_ASSERT(cipherList);
    // The settings row has no check for this text, unlike the stack name, so the list is kept as
    // given and its syntax is not looked at here.
    opt::setText(edit(options)->slots[kCipherList], cipherList);
}

void insStackOptionsDelOpensslCipherList(insStackOptions **options)
{
    // Null stands for no list, which the Has function reports as false and the getter returns as
    // null.
    opt::setText(edit(options)->slots[kCipherList], nullptr);
}

}  // extern "C"

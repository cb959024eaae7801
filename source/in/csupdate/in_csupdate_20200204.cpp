/* Migration of 2020-02-04 (to "in" 12.0): a TLS stack's one flag word splits into "flags" and
   "certificateFlags". The three name tables live only here: the TLS module owns the flags now. */
#include "in/csupdate/in_csupdate_private.h"
#include "in/in_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Splits the single "flags" text of a TLS stack into protocol flags and certificate flags. The
// text is parsed to bits with the old table, newFlagsOf and certificateFlagsOf move the bits to
// their new positions, and each result is turned back into text with its own table. The masks and
// shifts rely on the bit values in the tables, so a change to one needs a change to the other.
// Startup builds the three flag sets before registering the migration, and Shutdown drops them
// after stopping it.
constexpr pb::NamedValue kOldTlsFlags[] = {
    {"IN_TLS_FLAG_DISABLE_TLS_V1", 0x1},
    {"IN_TLS_FLAG_DISABLE_TLS_V1_1", 0x2},
    {"IN_TLS_FLAG_DISABLE_TLS_V1_2", 0x4},
    {"IN_TLS_FLAG_DISABLE_TLS_V1_3", 0x8},
    {"IN_TLS_FLAG_DISABLE_DTLS_V1", 0x10},
    {"IN_TLS_FLAG_DISABLE_DTLS_V1_2", 0x20},
    {"IN_TLS_FLAG_DONT_DEMAND_CLIENT_CERTIFICATE", 0x40},
    {"IN_TLS_FLAG_DONT_VALIDATE_CLIENT_CERTIFICATE", 0x80},
    {"IN_TLS_FLAG_DONT_VALIDATE_SERVER_CERTIFICATE", 0x100},
    {"IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME", 0x200},
    {"IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES", 0x400},
    {"IN_TLS_FLAG_GENERATE_AD_HOC_CERTIFICATE", 0x800},
};

constexpr pb::NamedValue kNewTlsFlags[] = {
    {"IN_TLS_FLAG_DISABLE_TLS_V1", 0x1},
    {"IN_TLS_FLAG_DISABLE_TLS_V1_1", 0x2},
    {"IN_TLS_FLAG_DISABLE_TLS_V1_2", 0x4},
    {"IN_TLS_FLAG_DISABLE_TLS_V1_3", 0x8},
    {"IN_TLS_FLAG_DISABLE_DTLS_V1", 0x10},
    {"IN_TLS_FLAG_DISABLE_DTLS_V1_2", 0x20},
    {"IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES", 0x40},
};

// The bit 0x10 has no counterpart in the old table, so certificateFlagsOf does not produce it.
constexpr pb::NamedValue kCertificateFlags[] = {
    {"IN_TLS_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT", 0x1},
    {"IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT", 0x2},
    {"IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER", 0x4},
    {"IN_TLS_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS", 0x8},
    {"IN_TLS_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING", 0x10},
    {"IN_TLS_CERTIFICATE_FLAG_GENERATE_AD_HOC", 0x20},
};

static_assert(pb::named::flagTableOk(kOldTlsFlags) && pb::named::flagTableOk(kNewTlsFlags) &&
              pb::named::flagTableOk(kCertificateFlags));

pbFlagset *oldTlsFlags = nullptr;
pbFlagset *newTlsFlags = nullptr;
pbFlagset *certificateFlags = nullptr;

// The low six bits keep their place and 0x400 moves down to 0x40: old 0x401 gives 0x41.
PB_INT newFlagsOf(PB_INT old) { return (old & 0x3F) | ((old & 0x400) >> 4); }

// Old 0x40 to 0x200 land on 0x1 to 0x8, and 0x800 on 0x20: old 0x840 gives 0x21. The mask 0xF
// keeps out old 0x400, which would otherwise arrive as 0x10.
PB_INT certificateFlagsOf(PB_INT old) { return ((old >> 6) & 0xF) | ((old & 0x800) >> 6); }

void rewriteTlsStack20200204(pbStore **config)
{
    auto text = pb::adopt(pbStoreValueCstr(*config, "flags", -1));
    // A stack with "certificateFlags" is already split. Splitting it again would overwrite them
    // with a value derived from a "flags" text that no longer carries the certificate names.
    if (!text || pbStoreHasValueCstr(*config, "certificateFlags", -1)) return;
    // Both new texts derive from this value, so it is read before "flags" is overwritten.
    const PB_INT old = pbFlagsetParse(oldTlsFlags, text.get());
    pbStoreSetValueCstr(config, "flags", -1, pb::adopt(pbFlagsetGenerate(newTlsFlags, newFlagsOf(old))).get());
    pbStoreSetValueCstr(config, "certificateFlags", -1,
                        pb::adopt(pbFlagsetGenerate(certificateFlags, certificateFlagsOf(old))).get());
}

void rewrite20200204(csUpdate **update)
{
    auto tlsStacks = pb::adopt(in::csupdate::objectsBySortName(*update, "IN_TLS_STACK"));
    in::csupdate::rewriteEach(update, tlsStacks.get(), rewriteTlsStack20200204);
}

in::csupdate::Migration migration20200204 = {"2020-02-04", "12.0", 11, in___Csupdate20200204Func, nullptr, nullptr};

}  // namespace

extern "C" {

void in___Csupdate20200204Func(pbObj *, csUpdate **update)
{
    in::csupdate::run(update, migration20200204, rewrite20200204);
}

void in___Csupdate20200204Startup(void)
{
    oldTlsFlags = pb::named::flagsetCreate(kOldTlsFlags);
    newTlsFlags = pb::named::flagsetCreate(kNewTlsFlags);
    certificateFlags = pb::named::flagsetCreate(kCertificateFlags);
    in::csupdate::start(migration20200204);
}

void in___Csupdate20200204Shutdown(void)
{
    in::csupdate::stop(migration20200204);
    pb::replace(&oldTlsFlags, nullptr);
    pb::replace(&newTlsFlags, nullptr);
    pb::replace(&certificateFlags, nullptr);
}

}  // extern "C"

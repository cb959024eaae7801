/* Migration of 2022-04-01 (to "in" 15.0): the networking module's TLS stacks become stacks of this
   module, their enumerants and flags renamed value for value. Old flag bits pair old and new names
   only: the stored form is the names, so a renamed flag means what its name says. */
#include "in/in_module.h"
#include "ins/csupdate/ins_csupdate_private.h"
#include "ins/ins_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Old and new tables are joined by number alone: "IN_TLS_DEFAULTS_DTLS_SRTP" parses to 1, and 1
// generates "INS_STACK_DEFAULTS_DTLS_SRTP". A number that differed between the two tables would
// turn one setting into another.
constexpr pb::NamedValue kOldDefaults[] = {{"IN_TLS_DEFAULTS_STANDARD", 0}, {"IN_TLS_DEFAULTS_DTLS_SRTP", 1}};
constexpr pb::NamedValue kNewDefaults[] = {{"INS_STACK_DEFAULTS_STANDARD", 0}, {"INS_STACK_DEFAULTS_DTLS_SRTP", 1}};

constexpr pb::NamedValue kOldFlags[] = {
    {"IN_TLS_FLAG_DISABLE_TLS_V1", 1},    {"IN_TLS_FLAG_DISABLE_TLS_V1_1", 2},
    {"IN_TLS_FLAG_DISABLE_TLS_V1_2", 4},  {"IN_TLS_FLAG_DISABLE_TLS_V1_3", 8},
    {"IN_TLS_FLAG_DISABLE_DTLS_V1", 16},  {"IN_TLS_FLAG_DISABLE_DTLS_V1_2", 32},
    {"IN_TLS_FLAG_DISABLE_DH_ECDH", 64},  {"IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES", 128},
};
constexpr pb::NamedValue kNewFlags[] = {
    {"INS_STACK_FLAG_DISABLE_TLS_V1", 1},   {"INS_STACK_FLAG_DISABLE_TLS_V1_1", 2},
    {"INS_STACK_FLAG_DISABLE_TLS_V1_2", 4}, {"INS_STACK_FLAG_DISABLE_TLS_V1_3", 8},
    {"INS_STACK_FLAG_DISABLE_DTLS_V1", 16}, {"INS_STACK_FLAG_DISABLE_DTLS_V1_2", 32},
    {"INS_STACK_FLAG_DISABLE_DH_ECDH", 64}, {"INS_STACK_FLAG_INCLUDE_INSECURE_CIPHER_SUITES", 128},
};

constexpr pb::NamedValue kOldCertificateFlags[] = {
    {"IN_TLS_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT", 1},
    {"IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT", 2},
    {"IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER", 4},
    {"IN_TLS_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS", 8},
    {"IN_TLS_CERTIFICATE_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS", 16},
    {"IN_TLS_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING", 32},
    {"IN_TLS_CERTIFICATE_FLAG_GENERATE_AD_HOC", 64},
};
constexpr pb::NamedValue kNewCertificateFlags[] = {
    {"INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT", 1},
    {"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT", 2},
    {"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER", 4},
    {"INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS", 8},
    {"INS_STACK_CERTIFICATE_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS", 16},
    {"INS_STACK_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING", 32},
    {"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC", 64},
};

// The numbers are positions and not the levels in the names: the level named 80 is 2 and the one
// named 0 is 1, since 0 stands for the system's choice.
constexpr pb::NamedValue kOldSecurityLevels[] = {
    {"IN_TLS_OPENSSL_SECURITY_LEVEL_SYSTEM", 0}, {"IN_TLS_OPENSSL_SECURITY_LEVEL_0", 1},
    {"IN_TLS_OPENSSL_SECURITY_LEVEL_80", 2},     {"IN_TLS_OPENSSL_SECURITY_LEVEL_112", 3},
    {"IN_TLS_OPENSSL_SECURITY_LEVEL_128", 4},    {"IN_TLS_OPENSSL_SECURITY_LEVEL_192", 5},
    {"IN_TLS_OPENSSL_SECURITY_LEVEL_256", 6},
};
constexpr pb::NamedValue kNewSecurityLevels[] = {
    {"INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM", 0}, {"INS_STACK_OPENSSL_SECURITY_LEVEL_0", 1},
    {"INS_STACK_OPENSSL_SECURITY_LEVEL_80", 2},     {"INS_STACK_OPENSSL_SECURITY_LEVEL_112", 3},
    {"INS_STACK_OPENSSL_SECURITY_LEVEL_128", 4},    {"INS_STACK_OPENSSL_SECURITY_LEVEL_192", 5},
    {"INS_STACK_OPENSSL_SECURITY_LEVEL_256", 6},
};

// Covers the flag tables only; the defaults and security levels count 0, 1, 2, 3 and are no bit
// sets.
static_assert(pb::named::flagTableOk(kOldFlags) && pb::named::flagTableOk(kNewFlags) &&
              pb::named::flagTableOk(kOldCertificateFlags) && pb::named::flagTableOk(kNewCertificateFlags));

/* One renamed key: its old and new tables, built at start-up, and for a flag word the bits the
   old table names. */
struct Renamed {
    const char *key;
    // Also selects how renamedText reads the two objects below: as flag sets when nonzero, as
    // enumerations when 0. The bits of kOldFlags add up to 255, those of kOldCertificateFlags to
    // 127.
    PB_INT namedBits;  // 0: an enumeration
    pbObj *oldNames;
    pbObj *newNames;
};

// The order is fixed by the start-up function, which fills the tables by index; an entry added or
// moved here needs the same change there.
Renamed renamed[] = {{"defaults", 0, nullptr, nullptr},
                     {"flags", pb::named::flagsOf(kOldFlags), nullptr, nullptr},
                     {"certificateFlags", pb::named::flagsOf(kOldCertificateFlags), nullptr, nullptr},
                     {"opensslSecurityLevel", 0, nullptr, nullptr}};

/* An enumerant keeps a text the old table does not know (null); a flag word drops such tokens. */
pbString *renamedText(const Renamed &entry, pbString *text)
{
    // The casts in each branch rely on start-up having stored a flag set for entries with named
    // bits and an enumeration for the others.
    if (entry.namedBits) {
        // A number with text after it is read whole: only the named bits carry over.
        const PB_INT word = pbFlagsetParse(pbFlagsetFrom(entry.oldNames), text) & entry.namedBits;
        // A stored word of 257 is masked with 255 to 1 and comes out as
        // "INS_STACK_FLAG_DISABLE_TLS_V1". A word of 0 is generated too, so a flag text is
        // replaced even when none of its tokens was known.
        return pbFlagsetGenerate(pbFlagsetFrom(entry.newNames), word);
    }
    // A negative result means the old table has no such name; a text that already holds a new name
    // ends here as well and stays as it is.
    const PB_INT value = pbEnumParse(pbEnumFrom(entry.oldNames), text);
    return value < 0 ? nullptr : pbEnumGenerate(pbEnumFrom(entry.newNames), value);
}

// Works on the caller's variable, because setting a value may put another store in it.
void rewriteConfig(pbStore **config)
{
    for (const Renamed &entry : renamed) {
        // A key the configuration lacks is not added, so its default stays in force.
        auto text = pb::adopt(pbStoreValueCstr(*config, entry.key, -1));
        if (!text) continue;
        // Null comes only from an unknown enumerant; the old text then remains under its key.
        if (auto renamedValue = pb::adopt(renamedText(entry, text.get())))
            pbStoreSetValueCstr(config, entry.key, -1, renamedValue.get());
    }
}

// Turns every object of the old sort into one of the new sort. The list is taken once before the
// first write, and names and objects are read from it by the same index while the changes go into
// the document.
void rewrite20220401(csUpdate **update)
{
    auto objects = pb::adopt(csUpdateObjectsBySortName(*update, pb::adopt(pbStringCreateFromCstr("IN_TLS_STACK", -1)).get()));
    auto sort = pb::adopt(pbStringCreateFromCstr("INS_STACK", -1));
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        auto object = pb::adopt(csUpdateObjectsObjectAt(objects.get(), i));
        auto config = pb::adopt(csUpdateObjectConfig(object.get()));
        // Changes only the local configuration; without the call after it the object would keep
        // the old names.
        rewriteConfig(config.ptr());
        csUpdateObjectSetConfig(object.ptr(), config.get());
        // Done for each object found, even when none of its four keys was present.
        csUpdateObjectSetSortName(object.ptr(), sort.get());
        // Written back under the name it had, so the stack is replaced in place and references by
        // name still find it.
        csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(objects.get(), i)).get(), object.get());
    }
}

// Documents whose "in" version has major 14 or less, or that have none, are rewritten and then
// marked 15.0. The two null members are filled at start-up.
ins::csupdate::Migration migration20220401 = {"2022-04-01", inModule, 14, "15.0", ins___Csupdate20220401Func,
                                              nullptr, nullptr};

}  // namespace

extern "C" {

// Checks both pointers first, since run reads the document without checking. The closure is not
// used.
void ins___Csupdate20220401Func(pbObj *, csUpdate **update)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    ins::csupdate::run(update, migration20220401, rewrite20220401);
}

// Has to run before the update function: run records the target made here, and renamedText parses
// with these tables. Each pair of lines must match the entry of the same index in renamed, in key
// and in kind.
void ins___Csupdate20220401Startup(void)
{
    ins::csupdate::start(migration20220401);
    renamed[0].oldNames = pbEnumObj(pb::named::enumCreate(kOldDefaults));
    renamed[0].newNames = pbEnumObj(pb::named::enumCreate(kNewDefaults));
    renamed[1].oldNames = pbFlagsetObj(pb::named::flagsetCreate(kOldFlags));
    renamed[1].newNames = pbFlagsetObj(pb::named::flagsetCreate(kNewFlags));
    renamed[2].oldNames = pbFlagsetObj(pb::named::flagsetCreate(kOldCertificateFlags));
    renamed[2].newNames = pbFlagsetObj(pb::named::flagsetCreate(kNewCertificateFlags));
    renamed[3].oldNames = pbEnumObj(pb::named::enumCreate(kOldSecurityLevels));
    renamed[3].newNames = pbEnumObj(pb::named::enumCreate(kNewSecurityLevels));
}

// Gives up the backend, the target and all eight name tables and leaves the pointers null, so no
// update may run after it until start-up has filled them again.
void ins___Csupdate20220401Shutdown(void)
{
    ins::csupdate::stop(migration20220401);
    for (Renamed &entry : renamed) {
        pb::replace(&entry.oldNames, nullptr);
        pb::replace(&entry.newNames, nullptr);
    }
}

}  // extern "C"

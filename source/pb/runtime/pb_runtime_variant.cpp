/* Variant enumeration: the name table, identifier dictionaries and friendly names. */
#include "pb/runtime/pb_runtime_variant.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_runtime_identifiers.h"
#include "zn_product.h"

extern "C" {
PB___HIDDEN void pb___RuntimeVariantEnumStartup(void);
PB___HIDDEN void pb___RuntimeVariantEnumShutdown(void);
}

namespace {

constexpr pb::NamedValue kRuntimeVariant[] = {PB_NAMED(PB_RUNTIME_VARIANT_RELEASE), PB_NAMED(PB_RUNTIME_VARIANT_DEBUG),
                                              PB_NAMED(PB_RUNTIME_VARIANT_PROFILE), PB_NAMED(PB_RUNTIME_VARIANT_CHECK)};

constexpr const char *kIdentifiers[] = {"release", "debug", "profile", "check"};
constexpr const char *kFriendlyNames[] = {"Release", "Debug", "Profile", "Check"};

pb::runtime::IdentifierDicts dicts;

PB_INT checked(PB_INT var)
{
    PB_ASSERT(PB_RUNTIME_VARIANT_OK( var ));
    return var;
}

}  // namespace

PB_ENUM_DEFINE(pbRuntimeVariant, pb___RuntimeVariantEnum, kRuntimeVariant, PB_RUNTIME_VARIANT_OK, var)

extern "C" {

void pb___RuntimeVariantStartup(void)
{
    pb___RuntimeVariantEnumStartup();
    pb::runtime::identifierDictsCreate(dicts, kIdentifiers);
}

void pb___RuntimeVariantShutdown(void)
{
    pb::runtime::identifierDictsRelease(dicts);
    pb___RuntimeVariantEnumShutdown();
}

PB_INT pbRuntimeVariant(void) { return ZN_BUILD_VARIANT; }

pbString *pbRuntimeVariantToIdentifier(PB_INT var) { return pb::runtime::identifierOf(dicts, checked(var)); }

PB_INT pbRuntimeVariantFromIdentifier(pbString *identifier)
{
    return pb::runtime::valueOfIdentifier(dicts, identifier);
}

pbString *pbRuntimeVariantFriendlyName(PB_INT var) { return pbStringCreateFromCstr(kFriendlyNames[checked(var)], -1); }

const char *pb___RuntimeVariantIdentifierCstr(PB_INT var) { return kIdentifiers[checked(var)]; }

const char *pb___RuntimeVariantFriendlyNameCstr(PB_INT var) { return kFriendlyNames[checked(var)]; }

}  // extern "C"

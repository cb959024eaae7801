/* Variant enumeration: the name table and friendly names. */
#include "pb/runtime/pb_runtime_variant.h"
#include "pb/runtime/pb_runtime_variant_private.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"
#include "zn_product.h"

namespace {

// Turns variant numbers into texts and back, with the number itself as the index into the text
// tables. Both tables must therefore keep the order of the PB_RUNTIME_VARIANT values, 0 to 3, and
// grow together with them and with the range check.
constexpr pb::NamedValue kRuntimeVariant[] = {PB_NAMED(PB_RUNTIME_VARIANT_RELEASE), PB_NAMED(PB_RUNTIME_VARIANT_DEBUG),
                                              PB_NAMED(PB_RUNTIME_VARIANT_PROFILE), PB_NAMED(PB_RUNTIME_VARIANT_CHECK)};

constexpr const char *kIdentifiers[] = {"release", "debug", "profile", "check"};
constexpr const char *kFriendlyNames[] = {"Release", "Debug", "Profile", "Check"};

PB_INT checked(PB_INT var)
{
    // Aborts before the table is read: 4 would index past the last entry. Returning the argument
    // lets the check sit inside the index expression.
    PB_ASSERT(PB_RUNTIME_VARIANT_OK( var ));
    return var;
}

}  // namespace

PB_ENUM_DEFINE(pbRuntimeVariant, pb___RuntimeVariant, kRuntimeVariant, PB_RUNTIME_VARIANT_OK, var);

extern "C" {

PB_INT pbRuntimeVariant(void) { return ZN_BUILD_VARIANT; }

pbString *pbRuntimeVariantToIdentifier(PB_INT var) { return pbStringCreateFromCstr(kIdentifiers[checked(var)], -1); }

PB_INT pbRuntimeVariantFromIdentifier(pbString *identifier)
{
    // The position found is the variant: "profile" is at index 2, which is
    // PB_RUNTIME_VARIANT_PROFILE.
    return pb::named::indexOfText(kIdentifiers, identifier);
}

pbString *pbRuntimeVariantFriendlyName(PB_INT var) { return pbStringCreateFromCstr(kFriendlyNames[checked(var)], -1); }

const char *pb___RuntimeVariantIdentifierCstr(PB_INT var) { return kIdentifiers[checked(var)]; }

const char *pb___RuntimeVariantFriendlyNameCstr(PB_INT var) { return kFriendlyNames[checked(var)]; }

}  // extern "C"

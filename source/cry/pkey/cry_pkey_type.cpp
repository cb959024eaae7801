/* The key type enum and libcrypto's identifier of each type. */
#include "cry/pkey/cry_pkey_type.h"
#include "cry/pkey/cry_pkey_type_private.h"

#include <openssl/obj_mac.h>

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Ties each key type to its name for text conversion and to its libcrypto identifier, through a
// table indexed by the type's value.
constexpr pb::NamedValue kTypes[] = {PB_NAMED(CRY_PKEY_TYPE_RSA), PB_NAMED(CRY_PKEY_TYPE_EC)};
PB_ENUM_DEFINE(cryPkeyType, cry___PkeyType, kTypes, CRY_PKEY_TYPE_OK, type);

namespace {

// By value: rsaEncryption, id-ecPublicKey.
constexpr PB_INT kNids[] = {NID_rsaEncryption, NID_X9_62_id_ecPublicKey};
// Stops the build when CRY_PKEY_TYPE_EC and the table disagree, since kNids[type] would then read
// the wrong entry or past the end.
static_assert(sizeof kNids / sizeof kNids[0] == CRY_PKEY_TYPE_EC + 1);

}  // namespace

extern "C" {

cryPkeyType cry___PkeyTypeFromOpensslNid(PB_INT nid)
{
    for (cryPkeyType type = CRY_PKEY_TYPE_RSA; type <= CRY_PKEY_TYPE_EC; type++)
        if (kNids[type] == nid) return type;
    // An Ed25519 key, for example, ends here.
    return -1;
}

PB_INT cry___PkeyTypeToOpensslNid(cryPkeyType type)
{
    PB_ASSERT(CRY_PKEY_TYPE_OK( type ));
    return kNids[type];
}

}  // extern "C"

/* EC key pairs from OpenSSL's quick key generation, by the curve's short name. */
#include "cry/generate/cry_generate_ec_key_pair.h"

#include <openssl/evp.h>

#include "cry/generate/cry_generate_private.h"
#include "cry/pkey/cry_pkey_ec_named_curve_private.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "pb/sys/pb_abort.h"

extern "C" {

cryPkeyPrivate *cryTryGenerateEcKeyPair(cryPkeyEcNamedCurve curve)
{
    PB_ASSERT(CRY_PKEY_EC_NAMED_CURVE_OK( curve ));
    if (cry::generate::failing()) return nullptr;
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", cry::ecNamedCurveOpensslSn(curve));
    return pkey ? cry___PkeyPrivateCreateFromGeneratedOpensslEvpPkey(pkey) : nullptr;
}

}  // extern "C"

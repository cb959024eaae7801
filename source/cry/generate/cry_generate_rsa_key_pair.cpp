/* RSA key pairs from OpenSSL's quick key generation. */
#include "cry/generate/cry_generate_rsa_key_pair.h"

#include <openssl/evp.h>

#include "cry/generate/cry_generate_private.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "pb/sys/pb_abort.h"

extern "C" {

cryPkeyPrivate *cryTryGenerateRsaKeyPair(PB_INT bits)
{
    PB_ASSERT(bits >= 1024 && bits <= 16384);
    if (cry::generate::failing()) return nullptr;
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)bits);
    return pkey ? cry___PkeyPrivateCreateFromGeneratedOpensslEvpPkey(pkey) : nullptr;
}

}  // extern "C"

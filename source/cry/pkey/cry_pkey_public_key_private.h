/* The internal functions of cry_pkey_public_key.h: the bridges to libcrypto keys, by the suffix
   rule of the private key's (cry_pkey_private_key_private.h). */
#pragma once

#include <openssl/types.h>

#include "cry/pkey/cry_pkey_public_key.h"

PB_EXTERN_C_BEGIN

cryPkeyPublic *cry___PkeyPublicTryCreateFromOpensslEvpPkeyUse(EVP_PKEY *pkey);
cryPkeyPublic *cry___PkeyPublicTryCreateFromOpensslEvpPkeyUpRef(EVP_PKEY *pkey);
cryPkeyPublic *cry___PkeyPublicTryCreateFromOpensslEvpPkeyCopy(EVP_PKEY *pkey);
EVP_PKEY *cry___PkeyPublicPeekOpensslEvpPkey(cryPkeyPublic *key);

PB_EXTERN_C_END

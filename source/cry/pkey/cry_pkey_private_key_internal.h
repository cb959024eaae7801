/* The internal functions of cry_pkey_private_key.h that other libraries bind: the bridges to
   libcrypto keys. Use takes over the caller's key in every case, UpRef takes a reference of its
   own, Copy a duplicate; Peek lends the key while the caller holds the object. FromGenerated takes
   over a key with its private part that libcrypto has just generated and never fails: its block is
   made when first read. */
#pragma once

#include <openssl/types.h>

#include "cry/pkey/cry_pkey_private_key.h"

PB_EXTERN_C_BEGIN

cryPkeyPrivate *cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUse(EVP_PKEY *pkey);
cryPkeyPrivate *cry___PkeyPrivateTryCreateFromOpensslEvpPkeyUpRef(EVP_PKEY *pkey);
cryPkeyPrivate *cry___PkeyPrivateTryCreateFromOpensslEvpPkeyCopy(EVP_PKEY *pkey);
cryPkeyPrivate *cry___PkeyPrivateCreateFromGeneratedOpensslEvpPkey(EVP_PKEY *pkey);
EVP_PKEY *cry___PkeyPrivatePeekOpensslEvpPkey(cryPkeyPrivate *key);

PB_EXTERN_C_END

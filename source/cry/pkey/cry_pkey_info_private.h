/* The internal functions of cry_pkey_info.h: the information of a libcrypto key. */
#pragma once

#include <openssl/types.h>

#include "cry/pkey/cry_pkey_info.h"

PB_EXTERN_C_BEGIN

cryPkeyInfo *cry___PkeyInfoCreateFromOpensslEvpPkey(EVP_PKEY *pkey);

PB_EXTERN_C_END

/* The internal functions of cry_pkey_type.h: the type of a libcrypto key identifier. */
#pragma once

#include "cry/pkey/cry_pkey_type.h"

PB_EXTERN_C_BEGIN

/* -1 for an identifier of any other kind of key. */
cryPkeyType cry___PkeyTypeFromOpensslNid(PB_INT nid);
PB_INT cry___PkeyTypeToOpensslNid(cryPkeyType type);

PB_EXTERN_C_END

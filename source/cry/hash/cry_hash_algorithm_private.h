/* The internal functions of cry_hash_algorithm.h: libcrypto's digest of each algorithm. */
#pragma once

#include <openssl/types.h>

#include "cry/hash/cry_hash_algorithm.h"

PB_EXTERN_C_BEGIN

/* The name libcrypto fetches the digest by ("SHA2-256"). */
const char *cry___HashAlgorithmOpensslDigestName(cryHashAlgorithm alg);

PB_EXTERN_C_END

namespace cry {

/* The digest of an algorithm, fetched once and kept; null where libcrypto lacks it. */
const EVP_MD *hashAlgorithmDigest(cryHashAlgorithm alg);

}  // namespace cry

/* The hash algorithms the system chooses from wherever it takes a digest. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT cryHashAlgorithm;

#define CRY_HASH_ALGORITHM_MD5 ((cryHashAlgorithm)0)
#define CRY_HASH_ALGORITHM_SHA1 ((cryHashAlgorithm)1)
#define CRY_HASH_ALGORITHM_SHA2_224 ((cryHashAlgorithm)2)
#define CRY_HASH_ALGORITHM_SHA2_256 ((cryHashAlgorithm)3)
#define CRY_HASH_ALGORITHM_SHA2_384 ((cryHashAlgorithm)4)
#define CRY_HASH_ALGORITHM_SHA2_512 ((cryHashAlgorithm)5)
#define CRY_HASH_ALGORITHM_SHA3_224 ((cryHashAlgorithm)6)
#define CRY_HASH_ALGORITHM_SHA3_256 ((cryHashAlgorithm)7)
#define CRY_HASH_ALGORITHM_SHA3_384 ((cryHashAlgorithm)8)
#define CRY_HASH_ALGORITHM_SHA3_512 ((cryHashAlgorithm)9)

#define CRY_HASH_ALGORITHM_OK(alg) ((alg) >= 0 && (alg) <= CRY_HASH_ALGORITHM_SHA3_512)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
cryHashAlgorithm cryHashAlgorithmFromString(pbString *text);
pbString *cryHashAlgorithmToString(cryHashAlgorithm alg);

PB_INT cryHashAlgorithmBlockSizeBits(cryHashAlgorithm alg);
PB_INT cryHashAlgorithmDigestSizeBits(cryHashAlgorithm alg);

PB_EXTERN_C_END

/* The internal functions of bn_int.h that other libraries bind: the cryptography library's bridges. */
#pragma once

#include "bn/bn_int.h"

PB_EXTERN_C_BEGIN

/* Bridges for the cryptography library: Use takes over the caller's BIGNUM (no copy), Copy
   duplicates it and leaves the caller's. */
bnInt *bn___IntCreateFromBignumUse(BIGNUM *bn);
bnInt *bn___IntCreateFromBignumCopy(const BIGNUM *bn);

PB_EXTERN_C_END

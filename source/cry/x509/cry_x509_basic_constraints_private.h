/* The internal functions of cry_x509_basic_constraints.h: the conversion from libcrypto. */
#pragma once

#include <openssl/x509v3.h>

#include "cry/x509/cry_x509_basic_constraints.h"

PB_EXTERN_C_BEGIN

/* The CA flag, and the path length when it is there, fits 64 bits and is not negative. */
cryX509BasicConstraints *cry___X509BasicConstraintsCreateFromOpensslBasicConstraints(const BASIC_CONSTRAINTS *bcons);

PB_EXTERN_C_END

/* Readers of libcrypto's ASN.1 values into the system's values, shared by the certificate, CRL
   and SAN types. The inputs stay the caller's; every malformed input gives null. */
#pragma once

#include <openssl/types.h>

#include "bn/bn_int.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

/* The text of a distinguished name as RFC 2253 prints it (last RDN first, ", " and " + "
   between, control characters escaped, other characters as UTF-8). */
pbString *cry___X509TryDecodeX509Name(const X509_NAME *name);
bnInt *cry___X509TryDecodeAsn1Integer(const ASN1_INTEGER *integer);
/* The string converted to UTF-8 by its ASN.1 type; null when that yields nothing. */
pbString *cry___X509TryDecodeAsn1String(const ASN1_STRING *string);
/* A UTCTime or GeneralizedTime in UTC ("Z"), seconds 0..61, a day that exists in its month. */
pbTime *cry___X509TryDecodeAsn1Time(const ASN1_TIME *time);

PB_EXTERN_C_END

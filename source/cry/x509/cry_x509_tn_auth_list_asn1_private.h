/* The ASN.1 types of the TN authorization list extension (RFC 8226), explicit tags, for libcrypto's
   template codec. Their names carry no prefix and stay inside the library. */
#pragma once

#include <openssl/asn1.h>
#include <openssl/safestack.h>

struct TelephoneNumberRange {
    ASN1_IA5STRING *start;
    ASN1_INTEGER *count;
};

/* The selector is 0 (spc), 1 (range) or 2 (one), in the choice's order. */
struct TNEntry {
    int type;
    union {
        ASN1_IA5STRING *spc;
        TelephoneNumberRange *range;
        ASN1_IA5STRING *one;
    } u;
};

SKM_DEFINE_STACK_OF_INTERNAL(TNEntry, TNEntry, TNEntry)
#define sk_TNEntry_num(sk) OPENSSL_sk_num(ossl_check_const_TNEntry_sk_type(sk))
#define sk_TNEntry_value(sk, idx) ((TNEntry *)OPENSSL_sk_value(ossl_check_const_TNEntry_sk_type(sk), (idx)))
typedef STACK_OF(TNEntry) TNAuthorizationList;

DECLARE_ASN1_FUNCTIONS(TelephoneNumberRange)
DECLARE_ASN1_FUNCTIONS(TNEntry)
DECLARE_ASN1_FUNCTIONS(TNAuthorizationList)

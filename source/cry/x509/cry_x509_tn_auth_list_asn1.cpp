/* The TN authorization list's ASN.1 templates and their codec functions. */
#include "cry/x509/cry_x509_tn_auth_list_asn1_private.h"

#include <openssl/asn1t.h>

// The template macros read as statements to a formatter; laid out as libcrypto's own.
// clang-format off
ASN1_SEQUENCE(TelephoneNumberRange) = {
    ASN1_SIMPLE(TelephoneNumberRange, start, ASN1_IA5STRING),
    ASN1_SIMPLE(TelephoneNumberRange, count, ASN1_INTEGER),
} ASN1_SEQUENCE_END(TelephoneNumberRange)

ASN1_CHOICE(TNEntry) = {
    ASN1_EXP(TNEntry, u.spc, ASN1_IA5STRING, 0),
    ASN1_EXP(TNEntry, u.range, TelephoneNumberRange, 1),
    ASN1_EXP(TNEntry, u.one, ASN1_IA5STRING, 2),
} ASN1_CHOICE_END(TNEntry)

ASN1_ITEM_TEMPLATE(TNAuthorizationList) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, TNAuthorizationList, TNEntry)
ASN1_ITEM_TEMPLATE_END(TNAuthorizationList)

IMPLEMENT_ASN1_FUNCTIONS(TelephoneNumberRange)
IMPLEMENT_ASN1_FUNCTIONS(TNEntry)
IMPLEMENT_ASN1_FUNCTIONS(TNAuthorizationList)
// clang-format on

/* The EC named curves libcrypto knows, by the value the system stores: 82 curves numbered in the
   order libcrypto lists them. */
#pragma once

#include "pb/base/pb_string.h"

/* Gives each EC curve a small, dense number and declares the conversions between that number, its
   enumerant name and a text for display. The numbers run from 0 to 81 without a gap and double as
   row positions in the implementation's table, so a value may not be moved or reused without
   moving its row. As stored values, they also have to keep their meaning. Code that takes a number
   from outside tests it with CRY_PKEY_EC_NAMED_CURVE_OK first, since the conversions from a curve
   assert a valid one, and -1 is the answer for no curve. */
PB_EXTERN_C_BEGIN

typedef PB_INT cryPkeyEcNamedCurve;

/* Zero is a real curve, so a zeroed variable reads as secp112r1 and not as unset; -1 serves for
   that. */
#define CRY_PKEY_EC_NAMED_CURVE_SECP112R1 ((cryPkeyEcNamedCurve)0)
#define CRY_PKEY_EC_NAMED_CURVE_SECP112R2 ((cryPkeyEcNamedCurve)1)
#define CRY_PKEY_EC_NAMED_CURVE_SECP128R1 ((cryPkeyEcNamedCurve)2)
#define CRY_PKEY_EC_NAMED_CURVE_SECP128R2 ((cryPkeyEcNamedCurve)3)
#define CRY_PKEY_EC_NAMED_CURVE_SECP160K1 ((cryPkeyEcNamedCurve)4)
#define CRY_PKEY_EC_NAMED_CURVE_SECP160R1 ((cryPkeyEcNamedCurve)5)
#define CRY_PKEY_EC_NAMED_CURVE_SECP160R2 ((cryPkeyEcNamedCurve)6)
#define CRY_PKEY_EC_NAMED_CURVE_SECP192K1 ((cryPkeyEcNamedCurve)7)
#define CRY_PKEY_EC_NAMED_CURVE_SECP224K1 ((cryPkeyEcNamedCurve)8)
#define CRY_PKEY_EC_NAMED_CURVE_SECP224R1 ((cryPkeyEcNamedCurve)9)
#define CRY_PKEY_EC_NAMED_CURVE_SECP256K1 ((cryPkeyEcNamedCurve)10)
#define CRY_PKEY_EC_NAMED_CURVE_SECP384R1 ((cryPkeyEcNamedCurve)11)
#define CRY_PKEY_EC_NAMED_CURVE_SECP521R1 ((cryPkeyEcNamedCurve)12)
/* The curve other standards call secp192r1 or P-192; its short name here is prime192v1. */
#define CRY_PKEY_EC_NAMED_CURVE_PRIME192V1 ((cryPkeyEcNamedCurve)13)
#define CRY_PKEY_EC_NAMED_CURVE_PRIME192V2 ((cryPkeyEcNamedCurve)14)
#define CRY_PKEY_EC_NAMED_CURVE_PRIME192V3 ((cryPkeyEcNamedCurve)15)
#define CRY_PKEY_EC_NAMED_CURVE_PRIME239V1 ((cryPkeyEcNamedCurve)16)
#define CRY_PKEY_EC_NAMED_CURVE_PRIME239V2 ((cryPkeyEcNamedCurve)17)
#define CRY_PKEY_EC_NAMED_CURVE_PRIME239V3 ((cryPkeyEcNamedCurve)18)
/* The curve widely known as P-256 or secp256r1. The table has it as prime256v1 only, so a look-up
   of the short name secp256r1 gives -1. */
#define CRY_PKEY_EC_NAMED_CURVE_PRIME256V1 ((cryPkeyEcNamedCurve)19)
/* Values 0 to 19 are curves over prime fields and 20 to 53 over binary fields. From 54 on both
   kinds occur, so the field cannot be told from the range alone. */
#define CRY_PKEY_EC_NAMED_CURVE_SECT113R1 ((cryPkeyEcNamedCurve)20)
#define CRY_PKEY_EC_NAMED_CURVE_SECT113R2 ((cryPkeyEcNamedCurve)21)
#define CRY_PKEY_EC_NAMED_CURVE_SECT131R1 ((cryPkeyEcNamedCurve)22)
#define CRY_PKEY_EC_NAMED_CURVE_SECT131R2 ((cryPkeyEcNamedCurve)23)
#define CRY_PKEY_EC_NAMED_CURVE_SECT163K1 ((cryPkeyEcNamedCurve)24)
#define CRY_PKEY_EC_NAMED_CURVE_SECT163R1 ((cryPkeyEcNamedCurve)25)
#define CRY_PKEY_EC_NAMED_CURVE_SECT163R2 ((cryPkeyEcNamedCurve)26)
#define CRY_PKEY_EC_NAMED_CURVE_SECT193R1 ((cryPkeyEcNamedCurve)27)
#define CRY_PKEY_EC_NAMED_CURVE_SECT193R2 ((cryPkeyEcNamedCurve)28)
#define CRY_PKEY_EC_NAMED_CURVE_SECT233K1 ((cryPkeyEcNamedCurve)29)
#define CRY_PKEY_EC_NAMED_CURVE_SECT233R1 ((cryPkeyEcNamedCurve)30)
#define CRY_PKEY_EC_NAMED_CURVE_SECT239K1 ((cryPkeyEcNamedCurve)31)
#define CRY_PKEY_EC_NAMED_CURVE_SECT283K1 ((cryPkeyEcNamedCurve)32)
#define CRY_PKEY_EC_NAMED_CURVE_SECT283R1 ((cryPkeyEcNamedCurve)33)
#define CRY_PKEY_EC_NAMED_CURVE_SECT409K1 ((cryPkeyEcNamedCurve)34)
#define CRY_PKEY_EC_NAMED_CURVE_SECT409R1 ((cryPkeyEcNamedCurve)35)
#define CRY_PKEY_EC_NAMED_CURVE_SECT571K1 ((cryPkeyEcNamedCurve)36)
#define CRY_PKEY_EC_NAMED_CURVE_SECT571R1 ((cryPkeyEcNamedCurve)37)
/* libcrypto's identifiers skip some numbers in this group, from 690 to 693 and from 696 to 699,
   while the values run on. Neither can be computed from the other by an offset. */
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB163V1 ((cryPkeyEcNamedCurve)38)
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB163V2 ((cryPkeyEcNamedCurve)39)
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB163V3 ((cryPkeyEcNamedCurve)40)
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB176V1 ((cryPkeyEcNamedCurve)41)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB191V1 ((cryPkeyEcNamedCurve)42)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB191V2 ((cryPkeyEcNamedCurve)43)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB191V3 ((cryPkeyEcNamedCurve)44)
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB208W1 ((cryPkeyEcNamedCurve)45)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB239V1 ((cryPkeyEcNamedCurve)46)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB239V2 ((cryPkeyEcNamedCurve)47)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB239V3 ((cryPkeyEcNamedCurve)48)
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB272W1 ((cryPkeyEcNamedCurve)49)
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB304W1 ((cryPkeyEcNamedCurve)50)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB359V1 ((cryPkeyEcNamedCurve)51)
#define CRY_PKEY_EC_NAMED_CURVE_C2PNB368W1 ((cryPkeyEcNamedCurve)52)
#define CRY_PKEY_EC_NAMED_CURVE_C2TNB431R1 ((cryPkeyEcNamedCurve)53)
/* There is no WTLS2, so the number in the name is not a fixed distance from the value: WTLS1 is
   54, but WTLS3 is 55 and WTLS12 is 64. */
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS1 ((cryPkeyEcNamedCurve)54)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS3 ((cryPkeyEcNamedCurve)55)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS4 ((cryPkeyEcNamedCurve)56)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS5 ((cryPkeyEcNamedCurve)57)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS6 ((cryPkeyEcNamedCurve)58)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS7 ((cryPkeyEcNamedCurve)59)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS8 ((cryPkeyEcNamedCurve)60)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS9 ((cryPkeyEcNamedCurve)61)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS10 ((cryPkeyEcNamedCurve)62)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS11 ((cryPkeyEcNamedCurve)63)
#define CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS12 ((cryPkeyEcNamedCurve)64)
#define CRY_PKEY_EC_NAMED_CURVE_OAKLEY_EC2N_3 ((cryPkeyEcNamedCurve)65)
#define CRY_PKEY_EC_NAMED_CURVE_OAKLEY_EC2N_4 ((cryPkeyEcNamedCurve)66)
/* The Brainpool curves come in pairs by size, the R1 curve directly followed by its T1 twin. Their
   short names have a capital P, as in brainpoolP160r1, which the look-up insists on. */
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P160R1 ((cryPkeyEcNamedCurve)67)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P160T1 ((cryPkeyEcNamedCurve)68)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P192R1 ((cryPkeyEcNamedCurve)69)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P192T1 ((cryPkeyEcNamedCurve)70)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P224R1 ((cryPkeyEcNamedCurve)71)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P224T1 ((cryPkeyEcNamedCurve)72)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P256R1 ((cryPkeyEcNamedCurve)73)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P256T1 ((cryPkeyEcNamedCurve)74)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P320R1 ((cryPkeyEcNamedCurve)75)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P320T1 ((cryPkeyEcNamedCurve)76)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P384R1 ((cryPkeyEcNamedCurve)77)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P384T1 ((cryPkeyEcNamedCurve)78)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P512R1 ((cryPkeyEcNamedCurve)79)
#define CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P512T1 ((cryPkeyEcNamedCurve)80)
/* The last value, which the range check below and the table's size check in the implementation
   both rely on. */
#define CRY_PKEY_EC_NAMED_CURVE_SM2 ((cryPkeyEcNamedCurve)81)

/* Two bounds are enough because the values have no gaps: -1 and 82 both fail. The argument is
   evaluated up to twice, so it must not have side effects. */
#define CRY_PKEY_EC_NAMED_CURVE_OK(curve) \
    ((curve) >= CRY_PKEY_EC_NAMED_CURVE_SECP112R1 && (curve) <= CRY_PKEY_EC_NAMED_CURVE_SM2)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
cryPkeyEcNamedCurve cryPkeyEcNamedCurveFromString(pbString *text);
/* Gives the enumerant's name, not libcrypto's short name. */
pbString *cryPkeyEcNamedCurveToString(cryPkeyEcNamedCurve curve);
/* libcrypto's description ("NIST/SECG curve over a 384 bit prime field"). */
pbString *cryPkeyEcNamedCurveDisplayName(cryPkeyEcNamedCurve curve);

PB_EXTERN_C_END

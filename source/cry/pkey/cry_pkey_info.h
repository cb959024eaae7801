/* What a key is without its OpenSSL object: its type, size in bits and EC curve, each optional
   (-1 when absent). A value, copy on write; two values compare by identity, not by content. */
#pragma once

#include "cry/pkey/cry_pkey_ec_named_curve.h"
#include "cry/pkey/cry_pkey_type.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryPkeyInfo cryPkeyInfo;

/* All three members absent. */
cryPkeyInfo *cryPkeyInfoCreate(void);
cryPkeyInfo *cryPkeyInfoCreateFrom(cryPkeyInfo *source);

cryPkeyType cryPkeyInfoType(cryPkeyInfo *info);
PB_BOOL cryPkeyInfoHasType(cryPkeyInfo *info);
void cryPkeyInfoSetType(cryPkeyInfo **info, cryPkeyType type);
void cryPkeyInfoDelType(cryPkeyInfo **info);

PB_INT cryPkeyInfoBits(cryPkeyInfo *info);
PB_BOOL cryPkeyInfoHasBits(cryPkeyInfo *info);
/* bits >= 0 */
void cryPkeyInfoSetBits(cryPkeyInfo **info, PB_INT bits);
void cryPkeyInfoDelBits(cryPkeyInfo **info);

cryPkeyEcNamedCurve cryPkeyInfoEcNamedCurve(cryPkeyInfo *info);
PB_BOOL cryPkeyInfoHasEcNamedCurve(cryPkeyInfo *info);
void cryPkeyInfoSetEcNamedCurve(cryPkeyInfo **info, cryPkeyEcNamedCurve curve);
void cryPkeyInfoDelEcNamedCurve(cryPkeyInfo **info);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_PKEY_INFO, cryPkeyInfo, cryPkeyInfo);

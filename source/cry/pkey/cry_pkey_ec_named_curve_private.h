/* The internal functions of cry_pkey_ec_named_curve.h: libcrypto's identifier and short name of
   each curve, both ways. */
#pragma once

#include <string_view>

#include "cry/pkey/cry_pkey_ec_named_curve.h"

PB_EXTERN_C_BEGIN

PB_INT cry___PkeyEcNamedCurveToOpensslNid(cryPkeyEcNamedCurve curve);
/* "prime256v1", "brainpoolP160r1". */
pbString *cry___PkeyEcNamedCurveToOpensslSn(cryPkeyEcNamedCurve curve);
/* -1 for an identifier or name not in the table; names compare exactly. */
cryPkeyEcNamedCurve cry___PkeyEcNamedCurveFromOpensslNid(PB_INT nid);
cryPkeyEcNamedCurve cry___PkeyEcNamedCurveFromOpensslSn(pbString *shortName);

PB_EXTERN_C_END

namespace cry {

const char *ecNamedCurveOpensslSn(cryPkeyEcNamedCurve curve);
cryPkeyEcNamedCurve ecNamedCurveFromOpensslSn(std::string_view shortName);

}  // namespace cry

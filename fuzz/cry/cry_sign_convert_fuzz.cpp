/* Any bytes as an ECDSA signature in both forms: the first byte picks a curve (one that does not
   convert too). DER that converts is exactly one signature whose raw form converts back to it;
   raw bytes convert when there are enough, and raw -> DER -> raw gives the raw bytes again. */
#include "cry/sign/cry_sign_convert.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_sign_convert_fuzz {

namespace {

struct Curve {
    cryPkeyEcNamedCurve curve;
    PB_INT rawLength;
};
constexpr Curve kCurves[] = {{CRY_PKEY_EC_NAMED_CURVE_PRIME256V1, 64},
                             {CRY_PKEY_EC_NAMED_CURVE_SECP384R1, 96},
                             {CRY_PKEY_EC_NAMED_CURVE_SECP521R1, 132},
                             {CRY_PKEY_EC_NAMED_CURVE_SECP256K1, 0}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    if (size == 0) return 0;
    const Curve &c = kCurves[data[0] % (sizeof kCurves / sizeof kCurves[0])];
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data + 1, (PB_INT)size - 1));

    auto raw = pb::adopt(crySignConvertDerToRaw(input.get(), c.curve));
    PBFUZZ_CHECK(!raw || (c.rawLength && pbBufferLength(raw.get()) == c.rawLength));
    if (raw) {
        auto der = pb::adopt(crySignConvertRawToDer(raw.get(), c.curve));
        PBFUZZ_CHECK(der);
        auto back = pb::adopt(crySignConvertDerToRaw(der.get(), c.curve));
        PBFUZZ_CHECK(back && pbBufferEquals(back.get(), raw.get()));
    }

    auto der = pb::adopt(crySignConvertRawToDer(input.get(), c.curve));
    PBFUZZ_CHECK(!der == (!c.rawLength || pbBufferLength(input.get()) < c.rawLength));
    if (der) {
        auto back = pb::adopt(crySignConvertDerToRaw(der.get(), c.curve));
        auto leading = pb::adopt(pbBufferRead(input.get(), 0, c.rawLength));
        PBFUZZ_CHECK(back && pbBufferEquals(back.get(), leading.get()));
    }
    return 0;
}

}  // namespace cry_sign_convert_fuzz

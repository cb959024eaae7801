/* DER and raw ECDSA signatures, through libcrypto's ECDSA_SIG. */
#include "cry/sign/cry_sign_convert.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <memory>

#include "pb/sys/pb_abort.h"

namespace {

/* The width of r and of s; 0 for a curve that does not convert. */
PB_INT numberWidth(cryPkeyEcNamedCurve curve)
{
    // Each width is the curve's bit size in whole bytes, rounded up: 521 bits need 66 bytes, since
    // 65 hold only 520.
    if (curve == CRY_PKEY_EC_NAMED_CURVE_PRIME256V1) return 32;
    if (curve == CRY_PKEY_EC_NAMED_CURVE_SECP384R1) return 48;
    if (curve == CRY_PKEY_EC_NAMED_CURVE_SECP521R1) return 66;
    return 0;
}
// Must stay the largest width returned above, because it sizes the stack buffer for r and s: 2 *
// 66 = 132 bytes.
constexpr PB_INT kMaxWidth = 66;

struct EcdsaSigFree {
    void operator()(ECDSA_SIG *sig) const { ECDSA_SIG_free(sig); }
};
using EcdsaSig = std::unique_ptr<ECDSA_SIG, EcdsaSigFree>;

}  // namespace

extern "C" {

pbBuffer *crySignConvertDerToRaw(pbBuffer *input, cryPkeyEcNamedCurve curve)
{
    PB_ASSERT(input);
    const PB_INT width = numberWidth(curve);
    const unsigned char *der = pbBufferBacking(input);
    if (!width || !der) return nullptr;
    // d2i_ECDSA_SIG moves end past what it parsed, while der keeps the start for the length check.
    const unsigned char *end = der;
    EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &end, (long)pbBufferLength(input)));
    // Trailing bytes would let two inputs stand for one signature.
    if (!sig || end != der + pbBufferLength(input)) return nullptr;
    const BIGNUM *r = nullptr, *s = nullptr;
    // r and s stay owned by sig and are valid only while it lives.
    ECDSA_SIG_get0(sig.get(), &r, &s);
    unsigned char raw[2 * kMaxWidth];
    // Pads with leading zeros, so with a width of 32 an r of 5 becomes 31 zero bytes and 05. A
    // number too large for the width gives -1, and so null.
    if (BN_bn2binpad(r, raw, (int)width) != width || BN_bn2binpad(s, raw + width, (int)width) != width) return nullptr;
    return pbBufferCreateFromBytesCopy(raw, 2 * width);
}

pbBuffer *crySignConvertRawToDer(pbBuffer *input, cryPkeyEcNamedCurve curve)
{
    PB_ASSERT(input);
    const PB_INT width = numberWidth(curve);
    if (!width || pbBufferLength(input) < 2 * width) return nullptr;
    const unsigned char *raw = pbBufferBacking(input);
    EcdsaSig sig(ECDSA_SIG_new());
    BIGNUM *r = BN_bin2bn(raw, (int)width, nullptr);
    BIGNUM *s = BN_bin2bn(raw + width, (int)width, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds; on any failure here they are still
    // ours to free, and BN_free accepts null.
    if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        return nullptr;
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the output itself, hence the OPENSSL_free once
    // the bytes are copied.
    unsigned char *der = nullptr;
    const int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0) return nullptr;
    pbBuffer *result = pbBufferCreateFromBytesCopy(der, length);
    OPENSSL_free(der);
    return result;
}

}  // extern "C"

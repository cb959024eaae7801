/* Work limits of password-based key derivations, read with libcrypto's own ASN.1 templates of
   PBES1, PBES2 (PBKDF2 and scrypt) and the PKCS#12 PBE parameters. */
#include "cry/base/cry_kdf_work_private.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <memory>

namespace cry::kdf {

namespace {

// Turns a libcrypto free function into a stateless deleter type, so a unique_ptr releases the
// decoded value on each return path.
template <class T, void (*freeFn)(T *)>
struct KdfFree {
    void operator()(T *p) const { freeFn(p); }
};

// Null both for an absent parameter and for one that does not decode, so callers refuse the two
// alike. The decoded structure is a new object the unique_ptr owns.
template <class T, void (*freeFn)(T *)>
std::unique_ptr<T, KdfFree<T, freeFn>> unpack(const ASN1_ITEM *it, const ASN1_TYPE *parameter)
{
    return std::unique_ptr<T, KdfFree<T, freeFn>>(parameter ? (T *)ASN1_TYPE_unpack_sequence(it, parameter) : nullptr);
}

/* A count as a decimal number, however large or negative. */
std::string decimal(const ASN1_INTEGER *count)
{
    // Matches admitWork, where an absent factor counts once.
    if (!count) return "1";
    std::unique_ptr<BIGNUM, KdfFree<BIGNUM, BN_free>> bn(ASN1_INTEGER_to_BN(count, nullptr));
    char *text = bn ? BN_bn2dec(bn.get()) : nullptr;
    // Only the wording of a refusal suffers here; admitWork reads the number itself.
    if (!text) return "?";
    std::string out = text;
    OPENSSL_free(text);
    return out;
}

}  // namespace

bool Budget::refuse(std::string why)
{
    why_ = std::move(why);
    return false;
}

/* The work is the product of the factors; each absent factor counts once. */
bool Budget::admitWork(const std::string &what, const ASN1_INTEGER *const *factors, int count)
{
    // For scrypt with N = 16384, r = 8, p = 1 the product is 131072 and passes; N = 1048576 with
    // the same r and p gives 8388608 and is refused.
    uint64_t work = 1;
    bool fits = true;
    for (int i = 0; i < count; i++) {
        uint64_t factor = 1;
        // Fails for a negative number and for one wider than 64 bits. Once fits is false the
        // product is no longer used.
        if (factors[i] && ASN1_INTEGER_get_uint64(&factor, factors[i]) != 1) fits = false;
        if (fits && __builtin_mul_overflow(work, factor, &work)) fits = false;
    }
    if (!fits || work > kMaxIterations)
        return refuse(what + " refused, the limit is " + std::to_string(kMaxIterations));
    // The work is added before the comparison and stays in spent_ after a refusal. With a total of
    // 3000000, two derivations of 2000000 leave 4000000: the second is refused, and so is a small
    // one after it.
    if (__builtin_add_overflow(spent_, work, &spent_) || spent_ > total_)
        return refuse("key derivations of " + std::to_string(spent_) + " iterations in all refused, the limit is " +
                      std::to_string(total_));
    return true;
}

bool Budget::admitIterations(const ASN1_INTEGER *count)
{
    return admitWork("key derivation of " + decimal(count) + " iterations", &count, 1);
}

// Goes by the algorithm's identifier: PBES2 names its key derivation one level down, in keyfunc,
// while the older schemes carry the iteration count in their own parameter.
bool Budget::admit(const X509_ALGOR *alg)
{
    const int nid = OBJ_obj2nid(alg->algorithm);
    if (nid == NID_pbes2) {
        auto pbes2 = unpack<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter);
        if (!pbes2 || !pbes2->keyfunc) return refuse("PBES2 parameters that do not decode refused");
        const X509_ALGOR *kdf = pbes2->keyfunc;
        switch (OBJ_obj2nid(kdf->algorithm)) {
        case NID_id_pbkdf2: {
            auto pbkdf2 = unpack<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), kdf->parameter);
            if (!pbkdf2) return refuse("PBKDF2 parameters that do not decode refused");
            return admitIterations(pbkdf2->iter);
        }
        case NID_id_scrypt: {
            auto scrypt = unpack<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdf->parameter);
            if (!scrypt) return refuse("scrypt parameters that do not decode refused");
            const ASN1_INTEGER *factors[] = {scrypt->costParameter, scrypt->blockSize,
                                             scrypt->parallelizationParameter};
            return admitWork("scrypt key derivation of N * r * p = " + decimal(factors[0]) + " * " +
                                 decimal(factors[1]) + " * " + decimal(factors[2]),
                             factors, 3);
        }
        default:
            // libcrypto derives with nothing else.
            return true;
        }
    }
    // PBES1 and the PKCS#12 schemes share one parameter form.
    if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) == 1) {
        auto pbe = unpack<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), alg->parameter);
        if (!pbe) return refuse("PBE parameters that do not decode refused");
        return admitIterations(pbe->iter);
    }
    // Reached when libcrypto's table of outer PBE algorithms lacks the identifier; spent_ stays as
    // it was.
    return true;
}

}  // namespace cry::kdf

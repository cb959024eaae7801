/* The work of the password-based key derivations an encrypted private key or a PKCS#12
   container names. Both come from configurations and requests, and libcrypto runs as many
   iterations as they ask for, so their parameters are read and bounded before it runs any. */
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <stdint.h>

#include <string>

namespace cry::kdf {

/* The most work one derivation may cost: PBKDF2 or PKCS#12 iterations, or scrypt's N * r * p.
   2,000,000 PBKDF2-SHA256 iterations take about a second; libcrypto writes 2048. */
inline constexpr uint64_t kMaxIterations = 2000000;

/* The derivations of one input, each admitted up to kMaxIterations and all of them together up
   to total. */
class Budget {
public:
    explicit Budget(uint64_t total) : total_(total) {}

    /* False, with why() set, when the derivation alg names may not run, or when its parameters do
       not decode. An algorithm that is not password-based costs nothing. */
    bool admit(const X509_ALGOR *alg);
    /* The same for a bare iteration count (a PKCS#12 MAC's); null counts once. */
    bool admitIterations(const ASN1_INTEGER *count);

    const std::string &why() const { return why_; }

private:
    bool admitWork(const std::string &what, const ASN1_INTEGER *const *factors, int count);
    bool refuse(std::string why);

    uint64_t total_;
    uint64_t spent_ = 0;
    std::string why_;
};

}  // namespace cry::kdf

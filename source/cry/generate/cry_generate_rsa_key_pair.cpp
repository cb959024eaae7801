/* RSA key pairs from OpenSSL's quick key generation. */
#include "cry/generate/cry_generate_rsa_key_pair.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>

#include "cry/generate/cry_generate_private.h"
#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "pb/sys/pb_abort.h"

namespace {

// Generates RSA keys of a checked size, which a process-wide cap can lower. The requested size is
// checked before the cap applies, so it must be in range even when a smaller key is made.
std::atomic<PB_INT> bitsCap{0};

}  // namespace

extern "C" {

void cry___GenerateDbgSetRsaBitsCap(PB_INT bits)
{
    PB_ASSERT(bits == 0 || bits >= 1024);
    bitsCap.store(bits, std::memory_order_relaxed);
}

cryPkeyPrivate *cryTryGenerateRsaKeyPair(PB_INT bits)
{
    PB_ASSERT(bits >= 1024 && bits <= 16384);
    if (cry::generate::failing()) return nullptr;
    // A cap of 2048 turns 4096 into 2048 and leaves 1024 alone; 0 skips the limit.
    if (const PB_INT cap = bitsCap.load(std::memory_order_relaxed)) bits = std::min(bits, cap);
    // The size is a variadic argument that OpenSSL reads as size_t, so the cast must stay.
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)bits);
    return pkey ? cry___PkeyPrivateCreateFromGeneratedOpensslEvpPkey(pkey) : nullptr;
}

}  // extern "C"

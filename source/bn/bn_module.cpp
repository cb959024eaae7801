/* The module record of "bn": no hooks and no global state, every value owns its BIGNUM. Every
   library that calls libcrypto links bn, so bn turns libcrypto's exit clean-up off before any call. */
#include "bn/bn_module.h"

#include <openssl/crypto.h>

#include "pb/runtime/pb_module_define.h"

PB_MODULE_DEFINE(bn, .description = "Big Numbers", .version = "0.0");

extern "C" pb___Module *bnModule(void) { return &bn___module; }

namespace {

/* libcrypto's exit clean-up frees the state of every thread that used it while the runtime's
   detached threads may still be ending; one that ends after it frees its state a second time.
   Without the clean-up that state goes with the process. */
[[gnu::constructor]] void noExitCleanup() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace

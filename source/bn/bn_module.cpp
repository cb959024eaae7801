/* The module record of "bn": no hooks and no global state, every value owns its BIGNUM. Every
   library that calls libcrypto links bn, so bn turns libcrypto's exit clean-up off before any call. */
#include "bn/bn_module.h"

#include <openssl/crypto.h>

#include "pb/runtime/pb_module_define.h"

PB_MODULE_DEFINE(bn, .description = "Big Numbers", .version = "0.0");

extern "C" pb___Module *bnModule(void) { return &bn___module; }

namespace {

/* libcrypto's exit clean-up frees the state of every thread that used it. The runtime's stop ends
   its threads, but a process that exits with the runtime up (a fuzzing driver, a test's child) may
   have one ending then, which frees its state a second time, or, forked, may hold a libcrypto lock
   another thread took. Without the clean-up that state goes with the process. */
[[gnu::constructor]] void noExitCleanup() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace

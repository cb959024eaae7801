/* The module object of "openssl", whose hooks are the runner of its component list
   (openssl_private.h), and its one component: the start-up publishes libcrypto's version and FIPS
   state. */
#include "openssl/openssl_module.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_user_information.h"
#include "openssl/openssl_private.h"

#define OPENSSL___COMPONENT(name, phase) PB_COMPONENT(openssl, name, phase)

namespace {

constexpr pb::Component components[] = {OPENSSL___MODULE_COMPONENTS(OPENSSL___COMPONENT)};
using Components = pb::Components<components>;

// Loaded before bn: without libcrypto's exit clean-up as there (bn_module.cpp).
[[gnu::constructor]] void noExitCleanup() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace

PB_MODULE_DEFINE(openssl,
                 .description = "OpenSSL Wrapper",
                 .version = "0.0",
                 .components = Components::hooks);

extern "C" {

pb___Module *opensslModule(void) { return &openssl___module; }

const char *openssl___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

void openssl___UserInformationStartup(void)
{
    auto version = pb::adopt(pbStringCreateFromCstr(OpenSSL_version(OPENSSL_VERSION), -1));
    const bool fips = EVP_default_properties_is_fips_enabled(nullptr) != 0;
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "version", -1, version.get());
    pbStoreSetValueBoolCstr(store.ptr(), "fips", -1, fips);
    auto key = pb::adopt(pbStringCreateFromCstr("openssl", -1));
    pbRuntimeSetUserInformationKey(key.get(), store.get());
}

// The entry stays after the shutdown, until the runtime ends.
void openssl___UserInformationShutdown(void) {}

}  // extern "C"

/* The module object of "openssl" and its hooks: the start-up publishes libcrypto's version and
   FIPS state; the entry stays after the shutdown, until the runtime ends. */
#include "openssl/openssl_module.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_user_information.h"

namespace {

PB_BOOL moduleStartup(void)
{
    auto version = pb::adopt(pbStringCreateFromCstr(OpenSSL_version(OPENSSL_VERSION), -1));
    const bool fips = EVP_default_properties_is_fips_enabled(nullptr) != 0;
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "version", -1, version.get());
    pbStoreSetValueBoolCstr(store.ptr(), "fips", -1, fips);
    auto key = pb::adopt(pbStringCreateFromCstr("openssl", -1));
    pbRuntimeSetUserInformationKey(key.get(), store.get());
    return PB_TRUE;
}

void moduleShutdown(void) {}

}  // namespace

PB_MODULE_DEFINE(openssl,
                 .description = "OpenSSL Wrapper",
                 .version = "0.0",
                 .startup = moduleStartup,
                 .shutdown = moduleShutdown);

extern "C" pb___Module *opensslModule(void) { return &openssl___module; }

/* The remote functions' parameters read from store text: whatever restores as either parameters
   type stores and restores to the same store, holds only what the rules allow (non-empty texts,
   a size from 0 to 4 GiB), and no input may abort. */
#include "fuzz_support.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_decode_standard_internal.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/rexec/zna_admin_rexec_function_package_install_options.h"
#include "zna_admin/rexec/zna_admin_rexec_function_system_update_options.h"

namespace zna_rexec_parameters_fuzz {

namespace {

// A null text counts as empty, and the null test comes first so that pbStringLength is not called
// on it.
bool nonEmpty(pbString *text) { return text && pbStringLength(text) > 0; }

void checkPackageInstall(pbStore *store)
{
    // Null here means the store does not describe this type, which is a normal outcome for
    // arbitrary input and ends only this check.
    auto options = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(store));
    if (!options) return;
    const PB_INT size = znaAdminRexecFunctionPackageInstallOptionsFileSize(options.get());
    // Both bounds are inclusive: a size of 0 passes, and so does the maximum itself.
    PBFUZZ_CHECK(size >= 0 && size <= ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX);
    // The adopted temporary lives until the whole expression ends, so the raw pointer stays valid
    // while nonEmpty reads it.
    PBFUZZ_CHECK(nonEmpty(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsFileName(options.get())).get()));
    PBFUZZ_CHECK(nonEmpty(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsInitiator(options.get())).get()));
    PBFUZZ_CHECK(nonEmpty(pb::adopt(znaAdminRexecFunctionPackageInstallOptionsSignature(options.get())).get()));
    // The input store is not compared, so it may differ from the form written here; from this
    // first written form on, restoring and storing must change nothing.
    auto stored = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(options.get()));
    auto back = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsTryRestore(stored.get()));
    PBFUZZ_CHECK(back);
    auto again = pb::adopt(znaAdminRexecFunctionPackageInstallOptionsStore(back.get()));
    PBFUZZ_CHECK(pbStoreEquals(stored.get(), again.get()));
}

void checkSystemUpdate(pbStore *store)
{
    auto options = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(store));
    if (!options) return;
    PBFUZZ_CHECK(nonEmpty(pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsInitiator(options.get())).get()));
    auto stored = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsStore(options.get()));
    // Unlike the first restore, this one may not fail: the store was written from options that had
    // already been accepted.
    auto back = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsTryRestore(stored.get()));
    PBFUZZ_CHECK(back);
    auto again = pb::adopt(znaAdminRexecFunctionSystemUpdateOptionsStore(back.get()));
    PBFUZZ_CHECK(pbStoreEquals(stored.get(), again.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    auto result = pb::adopt(pb___StoreDecodeStandardBytes(data, (PB_INT)size, nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) return 0;
    // Both checks get the same store, and a refusal by the first does not skip the second.
    checkPackageInstall(store.get());
    checkSystemUpdate(store.get());
    return 0;
}

}  // namespace zna_rexec_parameters_fuzz

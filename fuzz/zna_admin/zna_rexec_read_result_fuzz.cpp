/* A read answer as the client gets it: bytes that decode as a legacy binary store restore to a
   read result, whose store form survives the same encoding and restores to the same lines and
   exit value; what restores never fails. */
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/rexec/zna_admin_rexec_read_result.h"

namespace zna_rexec_read_result_fuzz {

namespace {

bool sameResult(znaAdminRexecReadResult *a, znaAdminRexecReadResult *b)
{
    if (znaAdminRexecReadResultHasExitValue(a) != znaAdminRexecReadResultHasExitValue(b)) return false;
    if (znaAdminRexecReadResultHasExitValue(a) &&
        znaAdminRexecReadResultExitValue(a) != znaAdminRexecReadResultExitValue(b))
        return false;
    auto x = pb::adopt(znaAdminRexecReadResultOutput(a));
    auto y = pb::adopt(znaAdminRexecReadResultOutput(b));
    if (!x || !y) return !x && !y;
    return pbObjEquals(pbVectorObj(x.get()), pbVectorObj(y.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto store = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bytes.get()));
    if (!store) return 0;
    auto first = pb::adopt(znaAdminRexecReadResultRestore(store.get()));
    PBFUZZ_CHECK(first);
    auto output = pb::adopt(znaAdminRexecReadResultOutput(first.get()));
    PBFUZZ_CHECK(!output || pbVectorLength(output.get()) > 0);
    auto stored = pb::adopt(znaAdminRexecReadResultStore(first.get()));
    auto again = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(
        pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(stored.get())).get()));
    PBFUZZ_CHECK(again);
    auto second = pb::adopt(znaAdminRexecReadResultRestore(again.get()));
    PBFUZZ_CHECK(sameResult(first.get(), second.get()));
    return 0;
}

}  // namespace zna_rexec_read_result_fuzz

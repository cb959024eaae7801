/* Resource names from any text: no abort, no leak; a name that decodes encodes to a text that
   decodes to the same root and components and encodes the same again, and resolves to its root's
   directory with exactly its components appended. */
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "res_fuzz_support.h"

namespace res_name_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto text = resfuzz::textInput(data, size);
    auto name = pb::adopt(resNameTryDecode(text.get()));
    if (!name) return 0;
    auto encoded = pb::adopt(resNameEncode(name.get()));
    auto again = pb::adopt(resNameTryDecode(encoded.get()));
    PBFUZZ_CHECK(again);
    PBFUZZ_CHECK(resNameRoot(again.get()) == resNameRoot(name.get()));
    auto components = pb::adopt(resNameComponentsVector(name.get()));
    PBFUZZ_CHECK(pbVectorEquals(pb::adopt(resNameComponentsVector(again.get())).get(), components.get()));
    PBFUZZ_CHECK(pbStringEquals(pb::adopt(resNameEncode(again.get())).get(), encoded.get()));

    const PB_INT kinds[] = {PB_RUNTIME_PATH_PRODUCT_RES, PB_RUNTIME_PATH_DATA_STORAGE, PB_RUNTIME_PATH_DATA_TRACE};
    auto paths = pb::adopt(pbRuntimePaths());
    auto root = pb::adopt(pbRuntimePathsPath(paths.get(), kinds[resNameRoot(name.get())]));
    auto path = pb::adopt(resNameTryResolve(name.get()));
    PBFUZZ_CHECK(root && path);
    const PB_INT rootLength = pbPathComponentsLength(root.get());
    const PB_INT count = pbVectorLength(components.get());
    PBFUZZ_CHECK(pbPathComponentsLength(path.get()) == rootLength + count);
    for (PB_INT i = 0; i < rootLength + count; i++) {
        auto want = pb::adopt(i < rootLength ? pbPathComponentAt(root.get(), i)
                                             : pbStringFrom(pbVectorObjAt(components.get(), i - rootLength)));
        PBFUZZ_CHECK(pbStringEquals(pb::adopt(pbPathComponentAt(path.get(), i)).get(), want.get()));
    }
    PBFUZZ_CHECK(pbPathUp(path.get()) == pbPathUp(root.get()));
    PBFUZZ_CHECK(((pbPathFlags(path.get()) & PB_PATH_FLAG_DIRECTORY) != 0) == (count == 0));
    return 0;
}

}  // namespace res_name_fuzz

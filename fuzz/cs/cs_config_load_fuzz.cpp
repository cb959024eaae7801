/* Configuration files: any bytes loaded as the configuration file and, when they load, set as the
   system configuration: no abort, no leak; what loads is never empty, and every set is one
   version. */
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "cs/config/cs_config.h"
#include "cs/config/cs_config_store.h"
#include "cs/config/cs_config_store_private.h"
#include "fuzz_support.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"

namespace cs_config_load_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("cs");
    pbfuzz::setInput(data, size);
    static const std::string file = "/tmp/zn-fuzz-cs-config-" + std::to_string(getpid()) + ".qjconfig";
    FILE *f = fopen(file.c_str(), "wb");
    PBFUZZ_CHECK(f != nullptr);
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    auto store = pb::adopt(cs___ConfigStoreLoadFromFile(path.get()));
    unlink(file.c_str());
    if (!store) return 0;
    PBFUZZ_CHECK(pbStoreLength(store.get()) > 0);
    const PB_INT before = csConfigVersion();
    PBFUZZ_CHECK(csConfigSetConfig(store.get()) == before + 1);
    // Nothing stays configured into the next input.
    auto empty = pb::adopt(pbStoreCreate());
    csConfigSetConfig(empty.get());
    return 0;
}

}  // namespace cs_config_load_fuzz

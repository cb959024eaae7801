/* Any bytes as an access file: loading never aborts, and an access that loads is saved and loads
   again with the same store form. */
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "ipc/access/ipc_access.h"
#include "ipc_fuzz_support.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"

namespace ipc_access_file_fuzz {

namespace {

/* A file of this process in the temporary directory. */
std::string fileName(const char *name) { return "/tmp/ipc_access_file_fuzz-" + std::to_string(getpid()) + "-" + name; }

pb::Ref<pbPath> pathOf(const std::string &name) { return pb::adopt(pbPathTryDecodeCstr(name.c_str(), -1)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    const std::string in = fileName("in"), out = fileName("out");
    FILE *file = fopen(in.c_str(), "wb");
    PBFUZZ_CHECK(file);
    PBFUZZ_CHECK(fwrite(data, 1, size, file) == size);
    fclose(file);
    auto acc = pb::adopt(ipcAccessLoadFromFile(pathOf(in).get()));
    if (acc) {
        PBFUZZ_CHECK(ipcAccessSaveToFile(acc.get(), pathOf(out).get()));
        auto again = pb::adopt(ipcAccessLoadFromFile(pathOf(out).get()));
        PBFUZZ_CHECK(again);
        PBFUZZ_CHECK(pbStoreCompare(pb::adopt(ipcAccessStore(again.get())).get(),
                                    pb::adopt(ipcAccessStore(acc.get())).get()) == 0);
    }
    unlink(in.c_str());
    unlink(out.c_str());
    return 0;
}

}  // namespace ipc_access_file_fuzz

/* A test module for the loader and the main program. Its personality writes the runtime flags
   ("flags 0x..."), the data directory ("data <path>") and each argument ("arg <text>") to the message sink and fails for a first
   argument "fail". Its migration, with LDRTM_HOLD_DIR set, leaves "held" in that directory, holds
   the configuration load until termination is requested, gives the runtime time to shut the main
   module down, then reads the main module's terminate signal and options as a long migration
   checking for an early end would, and leaves "migrated". The module name sorts before "main", so
   a loader loads it first and unloads it last. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "cs/update/cs_update_backend.h"
#include "main/base/main_terminate.h"
#include "main/main_module.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_paths.h"

namespace {

csUpdateBackend *migration = nullptr;

void touch(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

/* Found by name in the loaded main library: it is loaded after this module, never linked. */
template <class F>
F *mainFunction(const char *name)
{
    void *library = dlopen("libzentrelad-main.so", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return nullptr;
    F *function = reinterpret_cast<F *>(dlsym(library, name));
    dlclose(library);
    return function;
}

void migrate(pbObj *, csUpdate **)
{
    const char *dir = getenv("LDRTM_HOLD_DIR");
    if (!dir) return;
    touch(std::string(dir) + "/held");
    auto *terminating = mainFunction<decltype(mainTerminating)>("mainTerminating");
    auto *options = mainFunction<decltype(mainModuleOptions)>("mainModuleOptions");
    if (!terminating || !options) return;
    for (int i = 0; i < 60000 / 10 && !terminating(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The personality returns and the loader unloads the main module meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    terminating();
    pbObjRelease(reinterpret_cast<pbObj *>(options()));
    touch(std::string(dir) + "/migrated");
}

PB_BOOL startup()
{
    migration = csUpdateBackendCreateCstr("2099-12-31", -1, migrate, nullptr);
    return PB_TRUE;
}

void shutdown()
{
    csUpdateBackendRelease(migration);
    migration = nullptr;
}

PB_BOOL personality(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "flags 0x%!16i", -1, pbRuntimeFlags());
    auto paths = pb::adopt(pbRuntimePaths());
    auto data = pb::adopt(paths ? pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA) : nullptr);
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "data %~s", -1,
                                 data ? pbPathTryEncode(data.get()) : pbStringCreateFromCstr("-", -1));
    bool fail = false;
    for (PB_INT i = 0; i < pbVectorLength(argv); i++) {
        auto arg = pb::adopt(pbStringFrom(pbVectorObjAt(argv, i)));
        if (i == 0 && pbStringEqualsCstr(arg.get(), "fail", -1)) fail = true;
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "arg %s", -1, arg.get());
    }
    return fail ? PB_FALSE : PB_TRUE;
}

}  // namespace

PB_MODULE_DEFINE(ldrtm, .description = "Loader Test Module", .version = "1.0", .startup = startup,
                 .shutdown = shutdown, .personality = personality);

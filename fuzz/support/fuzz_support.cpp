/* The runtime for fuzz targets, started once, and the report of a failed check. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fuzz_support.h"

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"

namespace pbfuzz {

bool runtimeStarted = false;

namespace {

const uint8_t *currentData;
size_t currentSize;

/* Modules load from the program's own directory, where the build puts the libraries. */
void setModulePath()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    const std::string path(exe, (size_t)n);
    setenv("QJ_ZENTRELAD_BIN_PATH", path.substr(0, path.rfind('/') + 1).c_str(), 0);
}

/* libFuzzer ends the process by exit(): the runtime stops first, while the libraries' static data its
   threads use still stand. Registered again after each module loads, so that it runs before that
   library's own destructors. */
void shutdownAtExit() { shutdownRuntime(); }

}  // namespace

void shutdownRuntime()
{
    if (!runtimeStarted) return;
    runtimeStarted = false;
    pbRuntimeShutdown();
}

void ensureRuntime(const char *module)
{
    if (!runtimeStarted) {
        // The runtime's data directories go below the temporary directory, never into the home directory.
        setenv("QJ_ZENTRELAD_DATA_PATH", "/tmp/zentrelad-fuzz-data", 0);
        setModulePath();
        // No extensions: the decoders need none, and a library loaded as one and unloaded again
        // leaves libFuzzer's counters of it pointing at unmapped memory (main's target crashed so).
        pbRuntimeStartup(PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS, -1, nullptr, nullptr, nullptr, nullptr);
        runtimeStarted = true;
        atexit(shutdownAtExit);
    }
    // A corpus program runs several targets, some of which start the runtime without the module.
    static std::set<std::string> loadedModules;
    if (!module || !loadedModules.insert(module).second) return;
    // A module's start may run a command from PATH (misc's detection): none of the host's runs here.
    const char *path = getenv("PATH");
    const std::string saved = path ? path : "";
    char empty[] = "/tmp/zentrelad-fuzz-no-commands-XXXXXX";
    const bool made = mkdtemp(empty) != nullptr;  // unmade, PATH names no directory: nothing is found
    setenv("PATH", empty, 1);
    const bool loaded = pbRuntimeTryLoadModule(pb::adopt(pbStringCreateFromCstr(module, -1)).get());
    setenv("PATH", saved.c_str(), 1);
    if (made) rmdir(empty);
    if (!loaded) {
        fprintf(stderr, "cannot load the module %s\n", module);
        abort();
    }
    atexit(shutdownAtExit);
}

void setInput(const uint8_t *data, size_t size)
{
    currentData = data;
    currentSize = size;
}

void failed(const char *check)
{
    fprintf(stderr, "check failed: %s\ninput (hex): ", check);
    for (size_t i = 0; i < currentSize; i++) fprintf(stderr, "%02x", currentData[i]);
    fprintf(stderr, "\n");
    abort();
}

}  // namespace pbfuzz

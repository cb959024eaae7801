/* The runtime for fuzz targets, started once. */
#include <stdlib.h>

#include "fuzz_support.h"

#include "pb/runtime/pb_runtime.h"

namespace pbfuzz {

bool runtimeStarted = false;

void ensureRuntime()
{
    if (runtimeStarted) return;
    // The runtime's data directories go below the temporary directory, never into the home directory.
    setenv("QJ_ZENTRELAD_DATA_PATH", "/tmp/zentrelad-fuzz-data", 0);
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    runtimeStarted = true;
}

}  // namespace pbfuzz

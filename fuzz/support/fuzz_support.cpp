/* The runtime for fuzz targets, started once. */
#include "fuzz_support.h"

#include "pb/runtime/pb_runtime.h"

namespace pbfuzz {

bool runtimeStarted = false;

void ensureRuntime()
{
    if (runtimeStarted) return;
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    runtimeStarted = true;
}

}  // namespace pbfuzz

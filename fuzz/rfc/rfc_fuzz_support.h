/* Start-up shared by the rfc fuzz targets: the runtime and the rfc module, once. */
#pragma once

#include <cstdlib>

#include "fuzz_support.h"
#include "rfc/rfc_module.h"

namespace rfcfuzz {

/* The runtime through the shared support; module loading by name does not exist yet, so the
   module's start-up hook is called here. Its tables stay up until the process ends. */
inline void startOnce()
{
    pbfuzz::ensureRuntime();
    static const bool started = rfcModule()->startupFunc();
    if (!started) abort();
}

/* Takes a leading byte off the input. */
inline unsigned take(const uint8_t *&data, size_t &size)
{
    if (!size) return 0;
    size--;
    return *data++;
}

}  // namespace rfcfuzz

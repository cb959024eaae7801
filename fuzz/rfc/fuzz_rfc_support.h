/* Start-up shared by the rfc fuzz targets: the runtime and the rfc module's hooks, once. */
#pragma once

#include <cstdlib>

#include "pb/runtime/pb_runtime.h"
#include "rfc/rfc_module.h"

namespace rfcfuzz {

inline void startOnce()
{
    static const bool started = [] {
        pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
        if (!rfcModule()->startupFunc()) abort();
        return true;
    }();
    (void)started;
}

/* Takes a leading byte off the input. */
inline unsigned take(const uint8_t *&data, size_t &size)
{
    if (!size) return 0;
    size--;
    return *data++;
}

}  // namespace rfcfuzz

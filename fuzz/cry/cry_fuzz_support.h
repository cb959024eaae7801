/* Shared by the cry fuzz targets: the module is brought up by name (its dependencies first). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fuzz_support.h"

namespace cryfuzz {

inline void begin(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("cry");
    pbfuzz::setInput(data, size);
}

}  // namespace cryfuzz

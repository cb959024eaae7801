/* Shared by the rfc fuzz targets: the bytes a target takes off its input's front. */
#pragma once

#include "fuzz_support.h"

namespace rfcfuzz {

/* Takes a leading byte off the input. */
inline unsigned take(const uint8_t *&data, size_t &size)
{
    if (!size) return 0;
    size--;
    return *data++;
}

}  // namespace rfcfuzz

/* Shared by the iri fuzz targets: the module is brought up and inputs become strings. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fuzz_support.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace irifuzz {

inline void begin(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("iri");
    pbfuzz::setInput(data, size);
}

inline pb::Ref<pbString> string(const uint8_t *data, size_t size)
{
    return pb::adopt(pbStringCreateFromUtf8(reinterpret_cast<const char *>(data), (PB_INT)size));
}

}  // namespace irifuzz

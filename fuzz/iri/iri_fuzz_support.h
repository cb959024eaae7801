/* Shared by the iri fuzz targets: inputs become strings, and a broken invariant shows the check
   and the input before it aborts. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_support.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace irifuzz {

/* The input of the running call, shown when a check fails (the runtime's own abort handler ends
   the process before the fuzzer could save it). */
inline const uint8_t *currentData;
inline size_t currentSize;

inline void begin(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    currentData = data;
    currentSize = size;
}

inline void failed(const char *check, const char *file, int line)
{
    fprintf(stderr, "check failed: %s (%s:%d)\ninput (hex): ", check, file, line);
    for (size_t i = 0; i < currentSize; i++) fprintf(stderr, "%02x", currentData[i]);
    fprintf(stderr, "\n");
    abort();
}

inline pb::Ref<pbString> string(const uint8_t *data, size_t size)
{
    return pb::adopt(pbStringCreateFromUtf8(reinterpret_cast<const char *>(data), (PB_INT)size));
}

#define IRIFUZZ_CHECK(cond)                                                                        \
    do {                                                                                           \
        if (!(cond)) irifuzz::failed(#cond, __FILE__, __LINE__);                                   \
    } while (0)

}  // namespace irifuzz

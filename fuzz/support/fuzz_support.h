/* Shared by every fuzz target: the runtime is started once, on the first input. */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pbfuzz {

/* Starts the runtime the first time it is called. The corpus driver shuts it down at exit, so the
   leak checker sees every object released; under libFuzzer it stays up. */
void ensureRuntime();

}  // namespace pbfuzz

/* Every target defines this, as libFuzzer expects. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

/* Shared by every fuzz target: the runtime (and the target's module, loaded by name) is started
   once, on the first input, and a broken invariant shows the check and the input before it aborts. */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pbfuzz {

/* Starts the runtime the first time it is called and loads the module by name from the program's
   directory, as a program does, the first time it is named (null: the runtime only). The runtime
   stops at exit, before the libraries' destructors, so no runtime thread outlives their data. */
void ensureRuntime(const char *module = nullptr);
/* Stops the runtime ensureRuntime started, once: the corpus driver, so that the leak checker sees
   every object released. */
void shutdownRuntime();

/* The input of the running call, which a failed check shows: the runtime's abort handler would end
   the process before libFuzzer saves it. */
void setInput(const uint8_t *data, size_t size);
[[noreturn]] void failed(const char *check);

/* Takes a leading byte off the input (0 once it is empty): targets read their options so. */
inline unsigned take(const uint8_t *&data, size_t &size)
{
    if (!size) return 0;
    size--;
    return *data++;
}

}  // namespace pbfuzz

#define PBFUZZ_CHECK(condition)                                                                    \
    do {                                                                                           \
        if (!(condition)) pbfuzz::failed(#condition);                                              \
    } while (0)

/* Every target defines this, as libFuzzer expects. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

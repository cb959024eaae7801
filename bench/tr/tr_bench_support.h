/* Shared by the tracing benchmarks: the module is loaded by name from the program's directory, as a
   program loads it (its extension, the trace output module, is not built and is skipped); the
   runtime's shutdown unloads it. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"

namespace trbench {

inline bool ensureModule()
{
    static const bool loaded = [] {
        auto name = pb::adopt(pbStringCreateFromCstr("tr", -1));
        return pbRuntimeTryLoadModule(name.get()) != 0;
    }();
    return loaded;
}

}  // namespace trbench

/* Runtime flags and their normalisation. */
#include "pb/runtime/pb_runtime_flags.h"

namespace {
PB_INT runtimeFlags = 0;
}

extern "C" {

PB_INT pbRuntimeFlags(void) { return runtimeFlags; }
void pb___RuntimeFlagsSet(PB_INT flags) { runtimeFlags = flags; }

PB_INT pbRuntimeFlagsNormalize(PB_INT flags)
{
    if (flags & PB_RUNTIME_FLAG_MINIMAL) return PB_RUNTIME_FLAG_MINIMAL;
    PB_INT result = flags & (PB_RUNTIME_FLAG_SYSTEM | PB_RUNTIME_FLAG_SERVER | PB_RUNTIME_FLAG_MEMORY_DEBUG);
    if (flags & PB_RUNTIME_FLAG_OBJECT_DATABASE)
        result |= flags & (PB_RUNTIME_FLAG_OBJECT_DATABASE | PB_RUNTIME_FLAG_OBJECT_ORIGIN |
                           PB_RUNTIME_FLAG_SNAPSHOT_SORT | PB_RUNTIME_FLAG_SNAPSHOT_OBJECT);
    if (result & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT)
        result |= flags & (PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING | PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG);
    result |= flags & (PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS | PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH);
    if (flags & PB_RUNTIME_FLAG_MODULE_DEBUG)
        result |= flags & (PB_RUNTIME_FLAG_MODULE_DEBUG | PB_RUNTIME_FLAG_MODULE_DEPENDENCY_DEBUG);
    result |= flags & PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;
    return result;
}

/* The flag-set names arrive with enumerations and flag sets. */
void pb___RuntimeFlagsStartup(void) {}
void pb___RuntimeFlagsShutdown(void) {}

}  // extern "C"

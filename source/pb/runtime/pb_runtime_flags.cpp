/* Runtime flags, their normalisation and their names. */
#include "pb/runtime/pb_runtime_flags.h"

#include "pb/base/pb_flagset.h"

namespace {
PB_INT runtimeFlags = 0;
pbFlagset *pb___RuntimeFlagsFlagset = nullptr;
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

PB_INT pbRuntimeFlagsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbRuntimeFlagsNormalize(pbFlagsetParse(pb___RuntimeFlagsFlagset, pbs));
}

pbString *pbRuntimeFlagsToString(PB_INT flags)
{
    return pbFlagsetGenerate(pb___RuntimeFlagsFlagset, pbRuntimeFlagsNormalize(flags));
}

void pb___RuntimeFlagsStartup(void)
{
    pb___RuntimeFlagsFlagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_MINIMAL);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_SYSTEM);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_SERVER);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_MEMORY_DEBUG);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_OBJECT_DATABASE);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_OBJECT_ORIGIN);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_SNAPSHOT_SORT);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_SNAPSHOT_OBJECT);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_MODULE_DEBUG);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_MODULE_DEPENDENCY_DEBUG);
    PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS);
}

void pb___RuntimeFlagsShutdown(void)
{
    pbFlagsetRelease(pb___RuntimeFlagsFlagset);
    pb___RuntimeFlagsFlagset = nullptr;
}

}  // extern "C"

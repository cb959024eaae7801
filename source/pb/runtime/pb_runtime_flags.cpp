/* Runtime flags, their normalisation and their names. */
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_flags_private.h"

#include "pb/base/pb_flagset.h"
#include "pb/pb_private.h"

namespace {

// Holds the flag word of the process and the rules for which flags may stand together. The table
// supplies the names, runtimeFlagsRules drops flags whose prerequisite is missing, and the
// flag-set macro receives both. pb___RuntimeFlagsSet stores its argument as it comes, so the
// caller must normalise first.
PB_INT runtimeFlags = 0;

constexpr pb::NamedValue kRuntimeFlags[] = {
    PB_NAMED(PB_RUNTIME_FLAG_MINIMAL),
    PB_NAMED(PB_RUNTIME_FLAG_SYSTEM),
    PB_NAMED(PB_RUNTIME_FLAG_SERVER),
    PB_NAMED(PB_RUNTIME_FLAG_MEMORY_DEBUG),
    PB_NAMED(PB_RUNTIME_FLAG_OBJECT_DATABASE),
    PB_NAMED(PB_RUNTIME_FLAG_OBJECT_ORIGIN),
    PB_NAMED(PB_RUNTIME_FLAG_SNAPSHOT_SORT),
    PB_NAMED(PB_RUNTIME_FLAG_SNAPSHOT_OBJECT),
    PB_NAMED(PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING),
    PB_NAMED(PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG),
    PB_NAMED(PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS),
    PB_NAMED(PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH),
    PB_NAMED(PB_RUNTIME_FLAG_MODULE_DEBUG),
    PB_NAMED(PB_RUNTIME_FLAG_MODULE_DEPENDENCY_DEBUG),
    PB_NAMED(PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS),
};

/* Minimal stands alone; the object-database, snapshot and module-debug flags need the flag they refine. */
PB_INT runtimeFlagsRules(PB_INT flags)
{
    // Everything given beside minimal is dropped: 0x4011 becomes 0x1.
    if (flags & PB_RUNTIME_FLAG_MINIMAL) return PB_RUNTIME_FLAG_MINIMAL;
    PB_INT result = flags & (PB_RUNTIME_FLAG_SYSTEM | PB_RUNTIME_FLAG_SERVER | PB_RUNTIME_FLAG_MEMORY_DEBUG);
    if (flags & PB_RUNTIME_FLAG_OBJECT_DATABASE)
        result |= flags & (PB_RUNTIME_FLAG_OBJECT_DATABASE | PB_RUNTIME_FLAG_OBJECT_ORIGIN |
                           PB_RUNTIME_FLAG_SNAPSHOT_SORT | PB_RUNTIME_FLAG_SNAPSHOT_OBJECT);
    // Tests result rather than flags, because the object snapshot flag may just have been dropped
    // for want of the object database. So 0x180 becomes 0, while 0x190 stays whole.
    if (result & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT)
        result |= flags & (PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING | PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG);
    result |= flags & (PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS | PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH);
    // The dependency flag alone (0x2000) is dropped; 0x3000 keeps both bits.
    if (flags & PB_RUNTIME_FLAG_MODULE_DEBUG)
        result |= flags & (PB_RUNTIME_FLAG_MODULE_DEBUG | PB_RUNTIME_FLAG_MODULE_DEPENDENCY_DEBUG);
    result |= flags & PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;
    // Bits were only ever copied through masks of known flags, so an undefined bit such as 0x8000
    // is gone by now.
    return result;
}

}  // namespace

PB_FLAGSET_DEFINE(pbRuntimeFlags, pb___RuntimeFlags, kRuntimeFlags, runtimeFlagsRules);

extern "C" {

PB_INT pbRuntimeFlags(void) { return runtimeFlags; }
void pb___RuntimeFlagsSet(PB_INT flags) { runtimeFlags = flags; }

}  // extern "C"

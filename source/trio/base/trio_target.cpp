/* The path a trace file or ring writes to (trio_target_private.h). */
#include "trio/base/trio_target_private.h"

extern "C" {

pbPath *trio___TargetPath(pbString *optionalText, resName *optionalName)
{
    if (optionalText) return pbPathTryDecode(optionalText);
    if (optionalName) return resNameTryResolve(optionalName);
    return nullptr;
}

}  // extern "C"

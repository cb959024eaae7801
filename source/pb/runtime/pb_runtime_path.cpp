/* Runtime path kind names. */
#include "pb/runtime/pb_runtime_path.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Gives the directory kinds their text names. pbRuntimePathsStore uses these names as store keys
// and pbRuntimePathsRestore looks them up again, so changing one means that entries stored under
// the old name are no longer recognised.
constexpr pb::NamedValue kRuntimePaths[] = {
    PB_NAMED(PB_RUNTIME_PATH_INSTALL),      PB_NAMED(PB_RUNTIME_PATH_PRODUCT),
    PB_NAMED(PB_RUNTIME_PATH_PRODUCT_BIN),  PB_NAMED(PB_RUNTIME_PATH_PRODUCT_RES),
    PB_NAMED(PB_RUNTIME_PATH_DATA),         PB_NAMED(PB_RUNTIME_PATH_DATA_STORAGE),
    PB_NAMED(PB_RUNTIME_PATH_DATA_TRACE),   PB_NAMED(PB_RUNTIME_PATH_DATA_ABORT),
    PB_NAMED(PB_RUNTIME_PATH_DATA_TEMP),
};

}  // namespace

PB_ENUM_DEFINE(pbRuntimePath, pb___RuntimePath, kRuntimePaths, PB_RUNTIME_PATH_OK, rtp);

/* Resource roots: the enumeration built at module start-up and each root's directory kind. */
#include "res/res_root.h"

#include "pb/base/pb_enum.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/sys/pb_abort.h"
#include "res/res_private.h"
#include "res/res_root_private.h"

namespace {

constexpr pb::NamedValue kRoots[] = {
    PB_NAMED(RES_ROOT_RES),
    PB_NAMED(RES_ROOT_STORAGE),
    PB_NAMED(RES_ROOT_TRACE),
};

// Indexed by the root number itself, so the order follows RES_ROOT_RES 0, RES_ROOT_STORAGE 1 and
// RES_ROOT_TRACE 2; a new root needs its kind at the matching place and a wider RES_ROOT_OK.
constexpr PB_INT kPathKinds[] = {PB_RUNTIME_PATH_PRODUCT_RES, PB_RUNTIME_PATH_DATA_STORAGE,
                                 PB_RUNTIME_PATH_DATA_TRACE};

}  // namespace

PB_ENUM_DEFINE(resRoot, res___Root, kRoots, RES_ROOT_OK, root);

extern "C" {

PB_BOOL resRootWritable(PB_INT root)
{
    PB_ASSERT(RES_ROOT_OK( root ));
    return root != RES_ROOT_RES;
}

PB_INT res___RootPathKind(PB_INT root)
{
    // Guards the table lookup: -1, which resRootFromString gives for an unknown name, would index
    // in front of kPathKinds.
    PB_ASSERT(RES_ROOT_OK( root ));
    return kPathKinds[root];
}

}  // extern "C"

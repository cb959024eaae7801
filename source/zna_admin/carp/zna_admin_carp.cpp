/* The CARP component object: a handle on its implementation, which it halts when it goes. */
#include "zna_admin/carp/zna_admin_carp.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/carp/zna_admin_carp_private.h"

// Each component owns one implementation object, made with it and given the calls it receives.
// Freeing the component first takes the implementation out of the live set, which asserts the CARP
// monitor, so components must be created and freed between the start-up and shutdown-wait hooks.
struct znaAdminCarp {
    pbObj obj;
    znaAdmin___CarpImp *imp;
};

namespace {

void carpFree(pbObj *obj)
{
    znaAdminCarp *carp = znaAdminCarpFrom(obj);
    if (!carp->imp) return;
    znaAdmin___CarpImpHalt(carp->imp);
    znaAdmin___CarpImpRelease(carp->imp);
    carp->imp = nullptr;
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_CARP, znaAdminCarp, znaAdminCarp, carpFree, nullptr, nullptr);

extern "C" {

znaAdminCarp *znaAdminCarpCreate(pbObj *, trAnchor *anchor)
{
    auto carp = pb::adopt(znaAdminCarpCreateObj());
    carp.get()->imp = znaAdmin___CarpImpCreate(anchor);
    return carp.release();
}

void znaAdminCarpTraceCompleteAnchor(znaAdminCarp *carp, trAnchor *anchor)
{
    PB_ASSERT(carp);
    znaAdmin___CarpImpTraceCompleteAnchor(carp->imp, anchor);
}

}  // extern "C"

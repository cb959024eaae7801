/* The temporary address callers hold: a facade whose release halts the implementation, which
   lives on in its thread until the address is removed. */
#include "zna_admin/temporary/zna_admin_temporary_in_address.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address_private.h"

// Gives callers a handle whose lifetime decides how long the address stays. Creation builds the
// implementation, which runs its own thread, and the other calls forward to it after checking the
// handle. The handle has no lock or flags of its own; the implementation guards the state. The
// last release of the handle is what ends the address.
struct znaAdminTemporaryInAddress {
    pbObj obj;
    znaAdmin___TemporaryInAddressImp *imp;
};

PB_TYPE_CREATE_DECLARE(znaAdminTemporaryInAddress, znaAdminTemporaryInAddress);

namespace {

void temporaryInAddressFree(pbObj *obj)
{
    auto *address = znaAdminTemporaryInAddressFrom(obj);
    // The handle exists before its implementation is stored, so a free in between has nothing to
    // halt.
    if (!address->imp) return;
    // Halting comes first because the thread holds its own reference to the implementation: a
    // release alone would leave it waiting and the address in place.
    znaAdmin___TemporaryInAddressImpHalt(address->imp);
    znaAdmin___TemporaryInAddressImpRelease(address->imp);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_TEMPORARY_IN_ADDRESS, znaAdminTemporaryInAddress, znaAdminTemporaryInAddress,
               temporaryInAddressFree, nullptr, nullptr);

extern "C" {

znaAdminTemporaryInAddress *znaAdminTemporaryInAddressCreate(znaAdminTemporaryInAddressOptions *options,
                                                             trAnchor *anchor)
{
    PB_ASSERT(options);
    auto address = pb::adopt(znaAdminTemporaryInAddressCreateObj());
    // The handle owns this reference until its free function. A thread that failed to start still
    // yields an implementation, with error and end set.
    address->imp = znaAdmin___TemporaryInAddressImpCreate(options, anchor);
    return address.release();
}

void znaAdminTemporaryInAddressTraceCompleteAnchor(znaAdminTemporaryInAddress *address, trAnchor *anchor)
{
    PB_ASSERT(address);
    // Unlike at creation, the anchor must not be null here.
    znaAdmin___TemporaryInAddressImpTraceCompleteAnchor(address->imp, anchor);
}

znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressGetOptions(znaAdminTemporaryInAddress *address)
{
    PB_ASSERT(address);
    return znaAdmin___TemporaryInAddressImpOptions(address->imp);
}

csStatus *znaAdminTemporaryInAddressCsStatus(znaAdminTemporaryInAddress *address)
{
    PB_ASSERT(address);
    return znaAdmin___TemporaryInAddressImpCsStatus(address->imp);
}

void znaAdminTemporaryInAddressUpdateAddSignalable(znaAdminTemporaryInAddress *address, pbSignalable *signalable)
{
    PB_ASSERT(address);
    znaAdmin___TemporaryInAddressImpUpdateAddSignalable(address->imp, signalable);
}

void znaAdminTemporaryInAddressUpdateDelSignalable(znaAdminTemporaryInAddress *address, pbSignalable *signalable)
{
    PB_ASSERT(address);
    znaAdmin___TemporaryInAddressImpUpdateDelSignalable(address->imp, signalable);
}

PB_BOOL znaAdminTemporaryInAddressUp(znaAdminTemporaryInAddress *address)
{
    PB_ASSERT(address);
    // Up, end and error each take the monitor separately, so two calls in a row may see the states
    // before and after a change.
    return znaAdmin___TemporaryInAddressImpUp(address->imp);
}

PB_BOOL znaAdminTemporaryInAddressEnd(znaAdminTemporaryInAddress *address)
{
    PB_ASSERT(address);
    return znaAdmin___TemporaryInAddressImpEnd(address->imp);
}

PB_BOOL znaAdminTemporaryInAddressError(znaAdminTemporaryInAddress *address)
{
    PB_ASSERT(address);
    return znaAdmin___TemporaryInAddressImpError(address->imp);
}

}  // extern "C"

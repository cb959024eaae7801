/* A temporary address: an IP address added to a network interface of the host for as long as the
   object lives. A thread of its own adds it over rtnetlink, waits, and removes it once the object
   is released; releasing does not wait for the removal. Up, end and error change once each way
   at most: starting -> up -> ended, or starting -> failed, or starting -> ended. */
#pragma once

#include "cs/status/cs_status.h"
#include "pb/base/pb_signalable.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address_options.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminTemporaryInAddress znaAdminTemporaryInAddress;
typedef struct trAnchor trAnchor;

/* Starts the thread at once; a thread that cannot start leaves the object failed. */
znaAdminTemporaryInAddress *znaAdminTemporaryInAddressCreate(znaAdminTemporaryInAddressOptions *options,
                                                             trAnchor *anchor);
void znaAdminTemporaryInAddressTraceCompleteAnchor(znaAdminTemporaryInAddress *address, trAnchor *anchor);

/* The options (new reference); named apart from their type's name. */
znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressGetOptions(znaAdminTemporaryInAddress *address);
csStatus *znaAdminTemporaryInAddressCsStatus(znaAdminTemporaryInAddress *address);

/* The signalable fires once, at the next change (at once when the current signal is asserted);
   a caller registers again after each wake-up. */
void znaAdminTemporaryInAddressUpdateAddSignalable(znaAdminTemporaryInAddress *address, pbSignalable *signalable);
void znaAdminTemporaryInAddressUpdateDelSignalable(znaAdminTemporaryInAddress *address, pbSignalable *signalable);

PB_BOOL znaAdminTemporaryInAddressUp(znaAdminTemporaryInAddress *address);
PB_BOOL znaAdminTemporaryInAddressEnd(znaAdminTemporaryInAddress *address);
PB_BOOL znaAdminTemporaryInAddressError(znaAdminTemporaryInAddress *address);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_TEMPORARY_IN_ADDRESS, znaAdminTemporaryInAddress, znaAdminTemporaryInAddress);

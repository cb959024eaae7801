/* What a temporary address adds: the interface (by its kernel name), the address and its prefix
   length, 0..32 for IPv4 and 0..128 for IPv6, the lengths the kernel's request can carry. A
   copy-on-write value; the prefix length takes no part in its comparison. */
#pragma once

#include "in/base/in_address.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminTemporaryInAddressOptions znaAdminTemporaryInAddressOptions;

/* Whether bits is a prefix length the address's version allows. */
PB_BOOL znaAdminTemporaryInAddressOptionsMatchingBitsOk(inAddress *address, PB_INT addressMatchingBits);

/* A length that is not MatchingBitsOk is a programming error. */
znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressOptionsCreate(pbString *interfaceName, inAddress *address,
                                                                           PB_INT addressMatchingBits);
znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressOptionsCreateFrom(
    znaAdminTemporaryInAddressOptions *source);

/* "interface", "address" (its text form) and "addressMatchingBits". */
pbStore *znaAdminTemporaryInAddressOptionsStore(znaAdminTemporaryInAddressOptions *options);
/* Null unless all three are there and fit. */
znaAdminTemporaryInAddressOptions *znaAdminTemporaryInAddressOptionsTryRestore(pbStore *store);

pbString *znaAdminTemporaryInAddressOptionsInterface(znaAdminTemporaryInAddressOptions *options);
void znaAdminTemporaryInAddressOptionsSetInterface(znaAdminTemporaryInAddressOptions **options,
                                                   pbString *interfaceName);
inAddress *znaAdminTemporaryInAddressOptionsAddress(znaAdminTemporaryInAddressOptions *options);
/* The current prefix length must fit the new address's version. */
void znaAdminTemporaryInAddressOptionsSetAddress(znaAdminTemporaryInAddressOptions **options, inAddress *address);
PB_INT znaAdminTemporaryInAddressOptionsMatchingBits(znaAdminTemporaryInAddressOptions *options);
void znaAdminTemporaryInAddressOptionsSetMatchingBits(znaAdminTemporaryInAddressOptions **options,
                                                      PB_INT addressMatchingBits);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_TEMPORARY_IN_ADDRESS_OPTIONS, znaAdminTemporaryInAddressOptions,
                znaAdminTemporaryInAddressOptions);

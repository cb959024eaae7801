/* Which certificate store of its owner: the personal one or the trusted one. */
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "zna_admin/misc/zna_admin_certificate_store.h"
#include "zna_admin/zna_admin_private.h"

constexpr pb::NamedValue kCertificateStoreLocations[] = {PB_NAMED(ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_PERSONAL),
                                                         PB_NAMED(ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_TRUSTED)};
PB_ENUM_DEFINE(znaAdminCertificateStoreLocation, znaAdmin___CertificateStoreLocation, kCertificateStoreLocations,
               ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_OK, l);

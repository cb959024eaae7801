/* Who owns a certificate store: the current user or the machine. */
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "zna_admin/misc/zna_admin_certificate_store.h"
#include "zna_admin/zna_admin_private.h"

constexpr pb::NamedValue kCertificateStoreUsers[] = {PB_NAMED(ZNA_ADMIN_CERTIFICATE_STORE_USER_CURRENT_USER),
                                                     PB_NAMED(ZNA_ADMIN_CERTIFICATE_STORE_USER_LOCAL_MACHINE)};
PB_ENUM_DEFINE(znaAdminCertificateStoreUser, znaAdmin___CertificateStoreUser, kCertificateStoreUsers,
               ZNA_ADMIN_CERTIFICATE_STORE_USER_OK, u);

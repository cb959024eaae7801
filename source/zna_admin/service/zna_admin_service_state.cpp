/* The service state flag set. STARTED is defined before ENABLED, as the set has always been
   built; the names still print lowest bit first. */
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "zna_admin/service/zna_admin_service.h"
#include "zna_admin/zna_admin_private.h"

constexpr pb::NamedValue kServiceStates[] = {PB_NAMED(ZNA_ADMIN_SERVICE_STATE_STARTED),
                                             PB_NAMED(ZNA_ADMIN_SERVICE_STATE_ENABLED)};
PB_FLAGSET_DEFINE(znaAdminServiceState, znaAdmin___ServiceState, kServiceStates, nullptr);

/* A CARP (Common Address Redundancy Protocol) component: so far a skeleton with no behaviour,
   which nothing creates. It needs the CARP globals (zna_admin_carp_private.h). */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminCarp znaAdminCarp;

/* unused is not looked at; the anchor (optional) is completed with the component's stream. */
znaAdminCarp *znaAdminCarpCreate(pbObj *unused, trAnchor *anchor);
void znaAdminCarpTraceCompleteAnchor(znaAdminCarp *carp, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_CARP, znaAdminCarp, znaAdminCarp);

/* The states of a CARP (Common Address Redundancy Protocol) component. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT znaAdminCarpState;

#define ZNA_ADMIN_CARP_STATE_NULL ((znaAdminCarpState)0)
#define ZNA_ADMIN_CARP_STATE_SENSING ((znaAdminCarpState)1)
#define ZNA_ADMIN_CARP_STATE_MASTER ((znaAdminCarpState)2)
#define ZNA_ADMIN_CARP_STATE_ERROR ((znaAdminCarpState)3)
#define ZNA_ADMIN_CARP_STATE_CONFIGURATION_ERROR ((znaAdminCarpState)4)

#define ZNA_ADMIN_CARP_STATE_OK(s) ((s) >= ZNA_ADMIN_CARP_STATE_NULL && (s) <= ZNA_ADMIN_CARP_STATE_CONFIGURATION_ERROR)

/* An enumerant name (surrounding white space ignored) or the decimal text of a value; -1 else. */
znaAdminCarpState znaAdminCarpStateFromString(pbString *pbs);
pbString *znaAdminCarpStateToString(znaAdminCarpState s);

PB_EXTERN_C_END

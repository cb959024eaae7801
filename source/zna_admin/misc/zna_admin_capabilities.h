/* Which administration functions this host offers: a capability word computed once when the
   module starts, answered by the IPC function "znaAdminCapabilities". */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define ZNA_ADMIN_CAPABILITY_REBOOT ((PB_INT)0x0001)
#define ZNA_ADMIN_CAPABILITY_SHUTDOWN ((PB_INT)0x0002)
#define ZNA_ADMIN_CAPABILITY_SYSTEM_UPDATE ((PB_INT)0x0004)
#define ZNA_ADMIN_CAPABILITY_ZENTREL_UPDATE ((PB_INT)0x0008)
#define ZNA_ADMIN_CAPABILITY_REPO_CONFIGURED ((PB_INT)0x0010)
#define ZNA_ADMIN_CAPABILITY_VERSION_RETRIEVAL ((PB_INT)0x0020)
#define ZNA_ADMIN_CAPABILITY_SET_TIMEZONE ((PB_INT)0x0040)
#define ZNA_ADMIN_CAPABILITY_SET_HOSTNAME ((PB_INT)0x0080)
#define ZNA_ADMIN_CAPABILITY_SET_DOMAIN ((PB_INT)0x0100)
#define ZNA_ADMIN_CAPABILITY_CONFIGURE_ADMIN_USER ((PB_INT)0x0200)
#define ZNA_ADMIN_CAPABILITY_CONFIGURE_SSHD ((PB_INT)0x0400)
#define ZNA_ADMIN_CAPABILITY_CONFIGURE_NETWORK ((PB_INT)0x0800)
#define ZNA_ADMIN_CAPABILITY_RESTART_SERVICES ((PB_INT)0x1000)
#define ZNA_ADMIN_CAPABILITY_PACKAGE_INSTALL ((PB_INT)0x2000)
#define ZNA_ADMIN_CAPABILITY_REPOSITORY_INSTALL ((PB_INT)0x4000)
#define ZNA_ADMIN_CAPABILITY_REPOSITORY_CONFIGURE_PROXY ((PB_INT)0x8000)

/* Keeps the low 16 bits. */
PB_INT znaAdminCapabilitiesNormalize(PB_INT flags);
/* Flag names joined by "|", normalised. */
PB_INT znaAdminCapabilitiesFromString(pbString *pbs);
/* The names of the set flags, lowest bit first, joined by "|"; "" for 0. */
pbString *znaAdminCapabilitiesToString(PB_INT flags);

PB_EXTERN_C_END

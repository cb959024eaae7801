/* Powering the host off or restarting it, and the IPC functions "znaAdminShutdown" and
   "znaAdminFileSystemStats" (the size and free space of the file system that holds a path). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT znaAdminShutdownType;

#define ZNA_ADMIN_SHUTDOWN_TYPE_HALT ((znaAdminShutdownType)0)
#define ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT ((znaAdminShutdownType)1)

#define ZNA_ADMIN_SHUTDOWN_TYPE_OK(st) ((st) >= ZNA_ADMIN_SHUTDOWN_TYPE_HALT && (st) <= ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT)

/* An enumerant name (surrounding white space ignored) or the decimal text of a value; -1 else. */
znaAdminShutdownType znaAdminShutdownTypeFromString(pbString *pbs);
pbString *znaAdminShutdownTypeToString(znaAdminShutdownType st);

/* Flushes the file systems and powers off (HALT) or restarts (REBOOT); false when the system
   call failed. On success the host goes down during the call. */
PB_BOOL znaAdminShutdown(znaAdminShutdownType st);

PB_EXTERN_C_END

/* The host name in /etc/hostname and its DNS domain on the host's own line of /etc/hosts, read
   from the two files and changed by rewriting them (the running host name never changes), and
   the IPC functions of the same names. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The trimmed content of /etc/hostname; null when the file is missing, not a regular file, over
   64 KiB, not ASCII or blank. */
pbString *znaAdminHostname(void);
/* Writes the name's ASCII form to /etc/hostname and to every /etc/hosts line that names the
   current host, both files or neither. The name, trimmed, must be one IDNA label (STD3 rules);
   *rebootRequired (optional) becomes true once /etc/hosts was written. True when the name is the
   current one already (nothing written) or both files were written. */
PB_BOOL znaAdminSetHostname(pbString *newHostname, PB_BOOL *rebootRequired);
/* The domain of the first /etc/hosts line whose canonical name is the host name, a dot and the
   domain, with the host name among its aliases; null when there is none. */
pbString *znaAdminDomain(void);
/* Rewrites that line with the domain's ASCII form (a valid IDNA name, STD3 rules), its aliases
   kept in order. True when the domain is the current one already or the file was written. */
PB_BOOL znaAdminSetDomain(pbString *newDomain, PB_BOOL *rebootRequired);

PB_EXTERN_C_END

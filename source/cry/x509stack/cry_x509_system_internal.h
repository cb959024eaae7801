/* The test seam of the system trust store that other modules' tests set (the bundle it reads)
   and its reload. */
#pragma once

#include "cry/x509stack/cry_x509_system.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The bundle the Linux platform reads (null: the system's). */
void cry___X509SystemDbgSetBundlePath(pbString *path);

/* Loads the bundle and, unless halted, makes it the current list when it differs, which fires
   the change signal; a bundle that gives no answer keeps the list. */
void cry___X509SystemTrustedCertificatesReload(void);

PB_EXTERN_C_END

/* The parts of the proxy fragment's reader and writer that tests and the fuzz target reach. */
#pragma once

#include "zna_admin/misc/zna_admin_repository_proxy.h"

PB_EXTERN_C_BEGIN

/* One value, the text after the key: a quoted proxy URL and ";"; null when it does not parse or
   its host is refused. */
znaAdminProxyData *znaAdmin___RepositoryProxyDataFromString(pbString *text);
/* The whole line for the scheme word ("http", "https"); null when the host is refused. */
pbString *znaAdmin___RepositoryProxyUrl(const char *scheme, znaAdminProxyData *proxy);
/* The host as it goes in a line: an address in its URI form, else a name's ASCII form of
   letters, digits, "-", "_", "." only; null for any other. */
pbString *znaAdmin___RepositoryProxyHostForm(pbString *hostname);

PB_EXTERN_C_END

/* A check of the Debian network configuration file "/etc/network/interfaces" and of the files
   it sources: its existence is the only result, the content is not kept. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminInterfaces znaAdminInterfaces;

/* A new object when the file (null: "/etc/network/interfaces" under the system root) and every
   file it sources pass the check; null otherwise. Each file must be a regular file of at most
   1 MiB. Every line must lie in a stanza ("auto ", "allow-", "mapping ", "iface ", any case)
   or be a comment; a "source " line is expanded as a shell word list without command
   substitution, and each word names a file checked the same way. A file already on the chain
   of sourcing files, or a chain of more than 32 files, fails. */
znaAdminInterfaces *znaAdminInterfacesTryCreate(pbString *fileName);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_INTERFACES, znaAdminInterfaces, znaAdminInterfaces);

/* What tests and the fuzz target reach of the interfaces check. */
#pragma once

#include "pb/base/pb_vector.h"
#include "zna_admin/network/zna_admin_interfaces.h"

PB_EXTERN_C_BEGIN

/* The words of a "source " line's text (strings, in order, pathname patterns expanded and
   sorted; a pattern without a match kept as written); null when the expansion fails, or a
   command substitution, a braced or arithmetic expansion ("${", "$(", "$[") or a U+0000 is among
   them. No process is started. */
pbVector *znaAdmin___InterfacesExpandSource(pbString *text);

/* The most files on one chain of sourcing files, and the largest file read. */
#define ZNA_ADMIN___INTERFACES_MAX_DEPTH ((PB_INT)32)
#define ZNA_ADMIN___INTERFACES_MAX_BYTES ((PB_INT)1 << 20)

PB_EXTERN_C_END

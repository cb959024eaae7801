/* Anchor and link flags: the direction of an anchor and the flag of the link it makes, which decides
   how marks travel along the link. */
#pragma once

#include "pb/sys/pb_types.h"

/* Direction group of an anchor: exactly one is set. */
#define TR_ANCHOR_FLAG_OUTGOING 8
#define TR_ANCHOR_FLAG_INCOMING 16

/* Link flag group (also an anchor's low bits): exactly one is set. */
#define TR_LINK_FLAG_FORWARD 1
#define TR_LINK_FLAG_BACKWARD 2
#define TR_LINK_FLAG_BIDIRECTIONAL 4

PB_EXTERN_C_BEGIN

/* At most 31 taken as unsigned, one direction bit and one link flag bit. */
PB_BOOL trAnchorFlagsValid(PB_INT flags);
/* At most 7 taken as unsigned and exactly one bit set. */
PB_BOOL trLinkFlagsValid(PB_INT flags);

PB_EXTERN_C_END

/* What the parts layer shares with the recognisers: the authority split into its pieces, so that
   locating a part and recognising an authority cannot disagree. */
#pragma once

#include "pb/sys/pb_types.h"

namespace iri {

/* Offsets relative to the start of the authority; userInfoLength counts the "@", portLength the ":". */
struct AuthorityPieces {
    PB_INT userInfoLength;
    PB_INT hostOffset;
    PB_INT hostLength;
    PB_INT portOffset;
    PB_INT portLength;
    PB_INT length;
};

AuthorityPieces splitAuthority(const PB_CHAR *src, PB_INT length);

/* The recognisers without their argument checks, for callers inside the module. */
PB_INT skipScheme(const PB_CHAR *src, PB_INT length);
PB_INT skipIpathAbEmpty(const PB_CHAR *src, PB_INT length);
PB_INT skipIpathAbsolute(const PB_CHAR *src, PB_INT length);
PB_INT skipIpathRootless(const PB_CHAR *src, PB_INT length);
PB_INT skipIquery(const PB_CHAR *src, PB_INT length);
PB_INT skipIfragment(const PB_CHAR *src, PB_INT length);
PB_INT skipIsegment(const PB_CHAR *src, PB_INT length);
PB_INT skipWhiteSpace(const PB_CHAR *src, PB_INT length);

}  // namespace iri

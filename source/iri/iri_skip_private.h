/* Recognisers of the IRI grammar: each tells how many code points at the start of src form its
   production (0 when none do). Matching is greedy and never backtracks; a recogniser never reads
   beyond length and allocates nothing. The parts layer shares the authority split into its pieces
   with them, so that locating a part and recognising an authority cannot disagree. */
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

PB_EXTERN_C_BEGIN

PB_INT iri___SkipScheme(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipPort(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipPctEncoded(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIuserInfo(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIregName(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpchar(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIsegment(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpathAbEmpty(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpathAbsolute(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpathRootless(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpath(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIquery(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIfragment(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipH16(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipH16ColonNotColon(const PB_CHAR *src, PB_INT length, PB_INT minCount, PB_INT maxCount);
PB_INT iri___SkipLs32(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipColonColon(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipDecOctet(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpV4Address(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpV6Address(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpVFuture(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIpLiteral(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIhost(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIauthority(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIhier(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipIri(const PB_CHAR *src, PB_INT length);
PB_INT iri___SkipWhiteSpace(const PB_CHAR *src, PB_INT length);

PB_EXTERN_C_END

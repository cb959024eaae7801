/* Character classes of the IRI grammar, one predicate per class. The digit predicates also give
   the digit's value (or -1) through an optional pointer. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

PB_BOOL iri___CharIsAlpha(PB_CHAR ch);
PB_BOOL iri___CharIsDigit(PB_CHAR ch, PB_INT *value);
PB_BOOL iri___CharIsHexdig(PB_CHAR ch, PB_INT *value);
PB_BOOL iri___CharIsCr(PB_CHAR ch);
PB_BOOL iri___CharIsLf(PB_CHAR ch);
PB_BOOL iri___CharIsSp(PB_CHAR ch);
PB_BOOL iri___CharIsDquote(PB_CHAR ch);
PB_BOOL iri___CharIsGenDelims(PB_CHAR ch);
PB_BOOL iri___CharIsSubDelims(PB_CHAR ch);
PB_BOOL iri___CharIsReserved(PB_CHAR ch);
PB_BOOL iri___CharIsUnreserved(PB_CHAR ch);
PB_BOOL iri___CharIsUcschar(PB_CHAR ch);
PB_BOOL iri___CharIsIunreserved(PB_CHAR ch);
PB_BOOL iri___CharIsIprivate(PB_CHAR ch);

PB_EXTERN_C_END

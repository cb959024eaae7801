/* The internal functions of iri_gens.h, shared by the library's own files and its tests only. */
#pragma once

#include "iri/iri_gens.h"

PB_EXTERN_C_BEGIN

/* The span of a part (delimiters included) or, when absent, its insertion place; returns the offset.
   offset and length may be null. */
PB_INT iri___PartLocate(pbString *iri, PB_INT part, PB_INT *offset, PB_INT *length);

PB_EXTERN_C_END

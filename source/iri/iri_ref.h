/* Resolution of an IRI reference against a base IRI, on parts and path vectors. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The target IRI of ref resolved against base (new reference). */
pbString *iriRefResolve(pbString *base, pbString *ref);

PB_EXTERN_C_END

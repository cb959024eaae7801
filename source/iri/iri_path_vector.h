/* A path held as a vector of string segments, the text between the "/" of the path (a path that
   begins with "/" has an empty first segment). The editors change the caller's vector in place. */
#pragma once

#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* True when every item is a string that is one whole isegment; an empty vector is true. */
PB_BOOL iriPathVectorSegmentsOk(pbVector *vec);
void iriPathVectorPctEncode(pbVector **vec);
void iriPathVectorPctDecode(pbVector **vec);
void iriPathVectorDelEmptySegments(pbVector **vec);
/* Removes "." segments and each ".." with the segment before it. */
void iriPathVectorDelDotSegments(pbVector **vec);

PB_EXTERN_C_END

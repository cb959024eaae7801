/* Vectors of PEM blocks (certificate bundles): the blocks' texts one after the other. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* The vector holds blocks only; empty gives an empty buffer. */
pbBuffer *cryPemVectorEncode(pbVector *vector);
pbVector *cryPemVectorEncodeToStringVector(pbVector *vector);
/* Every block of the lines (strings), null when any text outside them is not blank or a comment
   or a block is malformed; an empty vector for text without blocks. */
pbVector *cryPemVectorTryDecodeFromStringVector(pbVector *vector);
pbVector *cryPemVectorTryDecode(pbBuffer *buffer);

PB_EXTERN_C_END

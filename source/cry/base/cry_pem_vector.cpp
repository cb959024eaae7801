/* Vectors of PEM blocks over the block decoder's cleaned lines, so a bundle costs one pass. */
#include "cry/base/cry_pem_vector.h"

#include "cry/base/cry_pem.h"
#include "cry/base/cry_pem_private.h"
#include "pb/sys/pb_abort.h"

extern "C" {

// Needs no separator between blocks, because each encoding ends its END line with CR LF.
pbBuffer *cryPemVectorEncode(pbVector *vector)
{
    PB_ASSERT(vector);
    PB_ASSERT(pbVectorContainsOnly( vector, cryPemSort() ));
    auto out = pb::adopt(pbBufferCreate());
    for (PB_INT i = 0; i < pbVectorLength(vector); i++) {
        auto text = pb::adopt(cryPemEncode(cryPemFrom(pbVectorBacking(vector)[i])));
        pbBufferAppend(out.ptr(), text.get());
    }
    return out.release();
}

pbVector *cryPemVectorEncodeToStringVector(pbVector *vector)
{
    auto text = pb::adopt(cryPemVectorEncode(vector));
    return cry::pem::readLines(text.get()).release();
}

// A single Lines object serves the whole loop, so the cleaning is not repeated for each block.
pbVector *cryPemVectorTryDecodeFromStringVector(pbVector *vector)
{
    cry::pem::Lines lines(vector);
    auto out = pb::adopt(pbVectorCreate());
    while (!lines.empty()) {
        pb::Ref<cryPem> pem;
        // One malformed block discards the blocks decoded before it as well.
        if (!lines.take(&pem)) return nullptr;
        // pem holds a block here: take() is true without one only at the end, which the loop
        // condition rules out.
        pbVectorAppendObj(out.ptr(), cryPemObj(pem.get()));
    }
    return out.release();
}

pbVector *cryPemVectorTryDecode(pbBuffer *buffer)
{
    auto lines = cry::pem::readLines(buffer);
    // Null for a byte outside ASCII, unlike the empty vector that text without blocks gives.
    return lines ? cryPemVectorTryDecodeFromStringVector(lines.get()) : nullptr;
}

}  // extern "C"

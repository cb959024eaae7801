/* The internal functions of cry_pem.h: the line decoder the vector decoder shares and the bridges
   to OpenSSL memory BIOs that the key and certificate types use. */
#pragma once

#include <openssl/types.h>

#include "cry/base/cry_pem.h"
#include "pb/runtime/pb_ref.h"

PB_EXTERN_C_BEGIN

/* Cleans *vector (trims every line, drops blank and "#" lines) and takes one block from its
   front into *pem (released first, null when none). True with no block at the end of the input;
   false on a malformed block. The lines after the block stay in *vector. */
PB_BOOL cry___PemTryDecodeFromStringVector(pbVector **vector, cryPem **pem);

/* Writes the encoding in chunks of at most 16384 bytes, continuing partial writes and repeating a
   chunk the BIO asks to retry; false when it takes less and does not ask to. */
PB_BOOL cry___PemEncodeToBio(cryPem *pem, BIO *bio);
/* Reads the BIO to its end in pieces of 128 bytes, then decodes exactly one block; null when
   the BIO fails or the text is no block. */
cryPem *cry___PemTryDecodeFromBio(BIO *bio);

PB_EXTERN_C_END

namespace cry::pem {

/* The lines of bytes read as ASCII text at every newline form; null when a byte is not ASCII. */
pb::Ref<pbVector> readLines(pbBuffer *buffer);

/* Lines from a caller's vector of strings, cleaned once: trimmed, the blank and "#" ones dropped.
   take() decodes the next block; decoding every block of a text costs one pass over its lines. */
class Lines {
public:
    explicit Lines(pbVector *vector);
    bool empty() const { return next_ == count_; }
    /* True with *pem null at the end; false on a malformed block. */
    bool take(pb::Ref<cryPem> *pem);
    /* The lines not taken yet. */
    pb::Ref<pbVector> rest() const;

private:
    pb::Ref<pbVector> lines_;
    PB_INT next_ = 0;
    PB_INT count_ = 0;
};

}  // namespace cry::pem

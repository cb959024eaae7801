/* PEM blocks through OpenSSL memory BIOs, the one way key, certificate, CRL and request objects
   pass their text to libcrypto and back. */
#include "cry/base/cry_pem_private.h"

#include <openssl/bio.h>

#include <vector>

#include "pb/sys/pb_abort.h"

namespace {

constexpr PB_INT kWriteChunk = 16384;
constexpr PB_INT kReadPiece = 128;

}  // namespace

extern "C" {

PB_BOOL cry___PemEncodeToBio(cryPem *pem, BIO *bio)
{
    PB_ASSERT(pem);
    PB_ASSERT(bio);
    auto text = pb::adopt(cryPemEncode(pem));
    const uint8_t *bytes = pbBufferBacking(text.get());
    const PB_INT length = pbBufferLength(text.get());
    for (PB_INT done = 0; done < length;) {
        const int chunk = (int)(length - done < kWriteChunk ? length - done : kWriteChunk);
        const int written = BIO_write(bio, bytes + done, chunk);
        PB_ASSERT(written <= chunk);
        if (written > 0) done += written;
        if (written == chunk) continue;
        // A retrying BIO is asked again from where it stopped; any other short write fails.
        if (!BIO_should_retry(bio)) return PB_FALSE;
    }
    return PB_TRUE;
}

cryPem *cry___PemTryDecodeFromBio(BIO *bio)
{
    PB_ASSERT(bio);
    // Collected where growth is geometric: a buffer grows by a fixed slack below a megabyte, so
    // appending the pieces of a large CRL to it copied the text over and over.
    std::vector<uint8_t> text;
    const PB_INT space = pbBufferSpace(pb::adopt(pbBufferCreate()).get());
    uint8_t piece[kReadPiece];
    for (;;) {
        int got;
        while ((got = BIO_read(bio, piece, (int)kReadPiece)) > 0) {
            if (space - (PB_INT)text.size() < got) return nullptr;
            text.insert(text.end(), piece, piece + got);
        }
        if (BIO_eof(bio)) return cryPemTryDecode(pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size())).get());
        if (!BIO_should_retry(bio)) return nullptr;
    }
}

}  // extern "C"

/* Random bytes from libcrypto's generator, the runtime's kernel source standing in for a failed
   draw, so no caller is ever handed bytes that were not drawn. */
#include "cry/base/cry_random.h"

#include <limits.h>
#include <openssl/rand.h>

#include "pb/base/pb_random.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

constexpr PB_INT kAppendPortion = 128;

}  // namespace

extern "C" {

void cryRandomBytes(void *bytes, PB_INT byteCount)
{
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(bytes || byteCount == 0);
    unsigned char *at = (unsigned char *)bytes;
    while (byteCount > 0) {
        const int draw = (int)(byteCount < INT_MAX ? byteCount : INT_MAX);
        if (RAND_bytes(at, draw) != 1) {
            pbRandomBytes(at, byteCount);
            return;
        }
        at += draw;
        byteCount -= draw;
    }
}

void cryRandom(pbBuffer **buffer, PB_INT byteCount)
{
    PB_ASSERT(byteCount >= 0);
    if (byteCount == 0) return;
    PB_ASSERT(buffer);
    PB_ASSERT(*buffer);
    uint8_t portion[kAppendPortion];
    while (byteCount > 0) {
        const PB_INT n = byteCount < kAppendPortion ? byteCount : kAppendPortion;
        cryRandomBytes(portion, n);
        pbBufferAppendBytes(buffer, portion, n);
        byteCount -= n;
    }
}

pbBuffer *cryTryRandomData(PB_INT byteCount, PB_BOOL failIfUnavailable)
{
    PB_ASSERT(byteCount >= 1);
    auto out = pb::adopt(pbBufferCreate());
    for (PB_INT i = 0; i < byteCount; i++) {
        unsigned char byte;
        if (RAND_bytes(&byte, 1) <= 0) {
            if (failIfUnavailable) return nullptr;
            // The failed draw left the byte unset: the kernel source stands in, never its old value.
            pbRandomBytes(&byte, 1);
        }
        pbBufferAppendByte(out.ptr(), byte);
    }
    return out.release();
}

}  // extern "C"

/* Checks and sanitising of plain code-point arrays. */
#include "pb/sys/pb_chars.h"

#include "pb/sys/pb_abort.h"

extern "C" {

PB_BOOL pbCharsAllOk(const PB_CHAR *src, PB_INT srcLength)
{
    PB_ASSERT(srcLength >= 0);
    PB_ASSERT(srcLength == 0 || src);
    // No early exit: the branch-free loop vectorises and the common answer is "all ok".
    PB_CHAR bad = 0;
    for (PB_INT i = 0; i < srcLength; i++) bad |= src[i] > PB_CHAR_MAX;
    return bad ? PB_FALSE : PB_TRUE;
}

PB_INT pbCharsSanitize(PB_CHAR *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength)
{
    PB_ASSERT(destLength >= 0);
    PB_ASSERT(destLength == 0 || dest);
    PB_ASSERT(srcLength >= 0);
    PB_ASSERT(srcLength == 0 || src);

    // The output never runs ahead of the input, so dest may be src.
    PB_INT out = 0;
    PB_CHAR high = 0;
    for (PB_INT i = 0; i < srcLength; i++) {
        PB_CHAR ch = src[i];
        PB_CHAR kept;
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            high = ch;
            continue;
        } else if (ch >= 0xDC00 && ch <= 0xDFFF) {
            if (!high) continue;
            kept = 0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00);
        } else if (ch > PB_CHAR_MAX) {
            high = 0;
            continue;
        } else {
            kept = ch;
        }
        high = 0;
        if (out < destLength) dest[out] = kept;
        out++;
    }
    return out;
}

}  // extern "C"

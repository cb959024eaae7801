/* Code points to and from wide texts of 32-bit units. */
#include "pb/sys/pb_chars_wecs_utf32.h"

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

extern "C" {

PB_INT pbCharsConvertToWcstr(PB_CHAR *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                             PB_BOOL addNul)
{
    PB_ASSERT(destLength >= 0);
    PB_ASSERT(destLength == 0 || dest);
    PB_ASSERT(srcLength >= 0);
    PB_ASSERT(srcLength == 0 || src);
    PB_ASSERT(srcLength < PB_INT_MAX);

    PB_INT n = srcLength < destLength ? srcLength : destLength;
    // ch - 1 wraps U+0000 above the range, so one compare keeps the text free of zero units.
    for (PB_INT i = 0; i < n; i++) dest[i] = src[i] - 1 < PB_CHAR_MAX ? src[i] : 0xFFFD;
    if (!addNul) return srcLength;
    if (srcLength < destLength) dest[srcLength] = 0;
    return srcLength + 1;
}

PB_INT pbCharsConvertFromWcstr(PB_CHAR *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength)
{
    PB_ASSERT(destLength >= 0);
    PB_ASSERT(destLength == 0 || dest);
    PB_ASSERT(srcLength >= -1);
    PB_ASSERT(srcLength == 0 || src);
    if (srcLength < 0) {
        srcLength = 0;
        while (src[srcLength]) srcLength++;
    }

    PB_INT n = srcLength < destLength ? srcLength : destLength;
    for (PB_INT i = 0; i < n; i++) dest[i] = src[i] <= PB_CHAR_MAX ? src[i] : 0xFFFD;
    return srcLength;
}

}  // extern "C"

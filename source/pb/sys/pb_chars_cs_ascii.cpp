/* Code points to and from ASCII bytes. */
#include "pb/sys/pb_chars_cs_ascii.h"

#include <string.h>

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

#ifndef PB_INT_FROM_SIZET_CONV_OK
// Compares as size_t, before the cast to PB_INT, so a length too large for PB_INT is caught while
// still intact.
#define PB_INT_FROM_SIZET_CONV_OK(st) ((size_t)(st) <= (size_t)PB_INT_MAX)
#endif

extern "C" {

PB_INT pbCharsConvertToAscii(char *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                             PB_BOOL addNul)
{
    PB_ASSERT(destLength >= 0);
    PB_ASSERT(destLength == 0 || dest);
    PB_ASSERT(srcLength >= 0);
    PB_ASSERT(srcLength == 0 || src);
    // Leaves room for the NUL in the returned count.
    PB_ASSERT(srcLength < PB_INT_MAX);

    PB_INT n = srcLength < destLength ? srcLength : destLength;
    for (PB_INT i = 0; i < n; i++) dest[i] = src[i] < 0x80 ? (char)src[i] : '?';
    if (!addNul) return srcLength;
    // The NUL is written only if it fits: five characters into a dest of five return 6 and leave
    // the text unterminated.
    if (srcLength < destLength) dest[srcLength] = '\0';
    return srcLength + 1;
}

PB_INT pbCharsConvertFromAscii(PB_CHAR *dest, PB_INT destLength, const char *src, PB_INT srcLength)
{
    PB_ASSERT(destLength >= 0);
    PB_ASSERT(destLength == 0 || dest);
    PB_ASSERT(srcLength >= -1);
    PB_ASSERT(srcLength == 0 || src);
    if (srcLength < 0) {
        size_t st = strlen(src);
        PB_ASSERT(PB_INT_FROM_SIZET_CONV_OK( st ));
        srcLength = (PB_INT)st;
    }

    // Through a signed char, byte 0xE9 would be negative and pass the test below 0x80; unsigned,
    // it becomes U+FFFD.
    const unsigned char *bytes = (const unsigned char *)src;
    PB_INT n = srcLength < destLength ? srcLength : destLength;
    for (PB_INT i = 0; i < n; i++) dest[i] = bytes[i] < 0x80 ? bytes[i] : 0xFFFD;
    return srcLength;
}

}  // extern "C"

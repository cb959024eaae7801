/* The bidirectional check: a text with a right-to-left character (table D.1) holds no
   left-to-right one (D.2) and starts and ends with a right-to-left one. */
#include "rfc/stringprep/rfc_stringprep_bidi.h"
#include "rfc/stringprep/rfc_stringprep_bidi_private.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepBidiCheck(pbString *source)
{
    PB_ASSERT(source);
    if (rfc::stringprep::noneIn(source, rfc::stringprep::inD1)) return PB_TRUE;
    if (!rfc::stringprep::noneIn(source, rfc::stringprep::inD2)) return PB_FALSE;
    const PB_CHAR *chs = pbStringBacking(source);
    const PB_INT length = pbStringLength(source);
    return rfc::stringprep::inD1(chs[0]) && rfc::stringprep::inD1(chs[length - 1]);
}

PB_BOOL rfc___StringprepBidiIsROrAl(PB_CHAR codePoint) { return rfc::stringprep::inD1(codePoint); }

/* The name check: a subject or issuer text never carries a line break or terminal escape into a
   log line, a trace or a status store. */
#include "cry/x509/cry_x509_validate.h"

#include "pb/sys/pb_abort.h"

extern "C" PB_BOOL cryX509ValidateX509Name(pbString *name)
{
    PB_ASSERT(name);
    const PB_CHAR *chars = pbStringBacking(name);
    const PB_INT length = pbStringLength(name);
    for (PB_INT i = 0; i < length; i++)
        if (chars[i] < 0x20 || chars[i] == 0x7F) return PB_FALSE;
    return PB_TRUE;
}

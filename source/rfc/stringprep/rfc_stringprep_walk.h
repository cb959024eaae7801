/* The two walks every stringprep step is made of: a check that fails at the first code point of its
   table, and a mapping that makes a new string of each code point's mapping. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/sys/pb_mem.h"
#include "rfc/stringprep/rfc_stringprep_tables.h"

namespace rfc::stringprep {

/* True when no code point of source is in the table. */
template <class In>
inline PB_BOOL noneIn(pbString *source, In in)
{
    const PB_CHAR *chs = pbStringBacking(source);
    const PB_INT length = pbStringLength(source);
    for (PB_INT i = 0; i < length; i++)
        if (in(chs[i])) return PB_FALSE;
    return PB_TRUE;
}

/* A new string: each code point of source replaced by its mapping, which is not mapped again.
   The mappings are counted first and the result is made once: appended one by one, a long
   result grew by the string's fixed slack again and again, copying its text each time. */
template <class Map>
inline pbString *mapEach(pbString *source, Map map)
{
    const PB_CHAR *chs = pbStringBacking(source);
    const PB_INT length = pbStringLength(source);
    PB_CHAR out[4];
    PB_INT total = 0;
    for (PB_INT i = 0; i < length; i++) total += map(chs[i], out);
    PB_CHAR local[256];
    PB_CHAR *mapped = total <= 256 ? local : (PB_CHAR *)pbMemAllocN(total, sizeof(PB_CHAR));
    PB_INT at = 0;
    for (PB_INT i = 0; i < length; i++) {
        const int count = map(chs[i], out);
        for (int k = 0; k < count; k++) mapped[at++] = out[k];
    }
    pbString *result = pbStringCreateFromCharsCopy(mapped, total);
    if (mapped != local) pbMemFree(mapped);
    return result;
}

}  // namespace rfc::stringprep

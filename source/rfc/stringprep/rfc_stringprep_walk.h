/* The two walks every stringprep step is made of: a check that fails at the first code point of its
   table, and a mapping that appends each code point's mapping to a new string. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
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

/* A new string: each code point of source replaced by its mapping, which is not mapped again. */
template <class Map>
inline pbString *mapEach(pbString *source, Map map)
{
    auto result = pb::adopt(pbStringCreate());
    const PB_CHAR *chs = pbStringBacking(source);
    const PB_INT length = pbStringLength(source);
    for (PB_INT i = 0; i < length; i++) {
        PB_CHAR out[4];
        const int count = map(chs[i], out);
        if (count) pbStringAppendChars(result.ptr(), out, count);
    }
    return result.release();
}

}  // namespace rfc::stringprep

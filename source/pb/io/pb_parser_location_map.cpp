/* Parser location maps: the index at which each line starts, found in one pass over the text;
   a lookup bisects them and derives line and column from the first line's location. */
#include "pb/io/pb_parser_location_map.h"
#include "pb/runtime/pb_obj_private.h"

#include <algorithm>

#include "pb/io/pb_location.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

// Scans a text once for enabled newlines and records the index just after each one in a growing
// table. A lookup by pointer becomes a lookup by index, which finds the line by binary search and
// moves a location on from that of index 0. The table is filled during creation only, so lookups
// depend on nothing but the finished map.
struct pbParserLocationMap {
    pbObj obj;
    const PB_CHAR *chars;
    PB_INT length;
    pbLocation *first;   /* location of index 0 */
    PB_INT *lineStarts;  /* ascending, lineStarts[0] == 0 */
    PB_INT lines;
    PB_INT alloc;
};

namespace {

void mapFree(pbObj *obj)
{
    pbParserLocationMap *map = (pbParserLocationMap *)obj;
    pbLocationRelease(map->first);
    pbMemFree(map->lineStarts);
}

// Callers must pass rising starts, since the lookup bisects the table. Capacity doubles from 16,
// so 40 lines take three allocations: 16, 32 and 64.
void addLine(pbParserLocationMap *map, PB_INT start)
{
    if (map->lines == map->alloc) {
        map->alloc = map->alloc ? map->alloc * 2 : 16;
        map->lineStarts = (PB_INT *)pbMemReallocN(map->lineStarts, map->alloc, sizeof(PB_INT));
        pb___ObjDbgSetAllocationSizeN(&map->obj, map->alloc, sizeof(PB_INT));
    }
    map->lineStarts[map->lines++] = start;
}

/* Length of the newline at chs[i] (0, 1 or 2). */
PB_INT newlineAt(const PB_CHAR *chs, PB_INT length, PB_INT i, PB_INT flags)
{
    switch (chs[i]) {
    case 0x0D:
        // The pair is tested before the lone CR, so with both flags on "a\r\nb" has one newline of
        // length 2 and line starts 0 and 3, with no empty line between.
        if ((flags & PB_NLF_FLAG_CRLF) && i + 1 < length && chs[i + 1] == 0x0A) return 2;
        return (flags & PB_NLF_FLAG_CR) ? 1 : 0;
    case 0x0A: return (flags & PB_NLF_FLAG_LF) ? 1 : 0;
    case 0x85: return (flags & PB_NLF_FLAG_NEL) ? 1 : 0;
    case 0x0B: return (flags & PB_NLF_FLAG_VT) ? 1 : 0;
    case 0x0C: return (flags & PB_NLF_FLAG_FF) ? 1 : 0;
    case 0x2028: return (flags & PB_NLF_FLAG_LS) ? 1 : 0;
    case 0x2029: return (flags & PB_NLF_FLAG_PS) ? 1 : 0;
    default: return 0;
    }
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PARSER_LOCATION_MAP, pbParserLocationMap, pbParserLocationMap, mapFree, nullptr, nullptr);

extern "C" {

pbParserLocationMap *pbParserLocationMapCreate(pbLocation *base, PB_INT nlfFlags, const PB_CHAR *chs,
                                               PB_INT chsLength)
{
    PB_ASSERT(chs || !chsLength);
    PB_ASSERT(chsLength >= 0);
    nlfFlags = pbNlfFlagsNormalize(nlfFlags);
    auto first = pb::adopt(pbLocationCreateWithLineOffsetAndColumn(base, 0, 1));
    if (base && pbLocationHasColumn(base)) pbLocationSetColumn(first.ptr(), pbLocationColumn(base));

    auto map = pb::adopt((pbParserLocationMap *)pb___ObjCreate(sizeof(pbParserLocationMap),
                                                               &pb___sort_PB_PARSER_LOCATION_MAP));
    map->chars = chs;
    map->length = chsLength;
    map->first = first.release();
    map->lineStarts = nullptr;
    map->lines = 0;
    map->alloc = 0;
    // Even an empty text gets this entry, so the search in a lookup finds at least one start at or
    // below the index.
    addLine(map.get(), 0);
    for (PB_INT i = 0; i < chsLength;) {
        PB_INT nl = newlineAt(chs, chsLength, i, nlfFlags);
        if (nl) {
            // A newline that ends the text still opens a line: "ab\n" has starts 0 and 3, and
            // index 3 lies on the second line.
            i += nl;
            addLine(map.get(), i);
        } else {
            i++;
        }
    }
    return map.release();
}

pbLocation *pbParserLocationMapLookupIndex(pbParserLocationMap *map, PB_INT idx)
{
    PB_ASSERT(map);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= map->length);
    const PB_INT *end = map->lineStarts + map->lines;
    // The first start greater than idx is one past the wanted line. With starts 0, 3 and 7, index
    // 5 stops at entry 2, so line is 1 and the column moves on by 5 - 3 = 2.
    PB_INT line = (std::upper_bound((const PB_INT *)map->lineStarts, end, idx) - map->lineStarts) - 1;
    auto loc = pb::retain(map->first);
    if (line > 0) {
        /* Past the overflow of the line number the line is left out. */
        pbLocationIncrementLine(loc.ptr(), line);
        // The base's column holds for the first line only; later lines count from 1.
        pbLocationSetColumn(loc.ptr(), 1);
    }
    pbLocationIncrementColumn(loc.ptr(), idx - map->lineStarts[line]);
    return loc.release();
}

pbLocation *pbParserLocationMapLookup(pbParserLocationMap *map, const PB_CHAR *ch)
{
    PB_ASSERT(map);
    PB_ASSERT(ch);
    /* Unsigned arithmetic: a pointer outside the text must reach the index checks, not wrap. */
    intptr_t bytes = (intptr_t)((uintptr_t)ch - (uintptr_t)map->chars);
    return pbParserLocationMapLookupIndex(map, bytes / (intptr_t)sizeof(PB_CHAR));
}

}  // extern "C"

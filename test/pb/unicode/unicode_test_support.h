/* Canonical-composition facts taken straight from the character data, for tests that check the
   normaliser's and the writers' own tables against them. */
#pragma once

#include <set>

#include "pb/unicode/pb_unicode_db_private.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace pbtest {

/* The first code point of the full canonical decomposition (ch itself without one). */
inline PB_CHAR canonicalFirst(PB_CHAR ch)
{
    for (;;) {
        PB_INT length = 0, type = 0;
        const PB_CHAR *map = pb___UnicodeCdmDbLookup(ch, &length, &type);
        if (!map || type != PB_UNICODE_CDMT_CANONICAL) return ch;
        ch = map[0];
    }
}

/* Whether ch composes with a starter before it: the second of the canonical pair of a primary
   composite, or a Hangul vowel or trailing consonant. */
inline bool composesWithStarterBefore(PB_CHAR ch)
{
    static const std::set<PB_CHAR> seconds = [] {
        std::set<PB_CHAR> s;
        for (PB_CHAR c = 0; c < 0x30000; c++) {
            PB_INT length = 0, type = 0;
            const PB_CHAR *map = pb___UnicodeCdmDbLookup(c, &length, &type);
            PB_CHAR composite = 0;
            if (map && length == 2 && type == PB_UNICODE_CDMT_CANONICAL &&
                pb___UnicodeCompDbLookup(map[0], map[1], &composite) && composite == c)
                s.insert(map[1]);
        }
        for (PB_CHAR c = 0x1161; c <= 0x1175; c++) s.insert(c);
        for (PB_CHAR c = 0x11A8; c <= 0x11C2; c++) s.insert(c);
        return s;
    }();
    return seconds.count(ch) > 0;
}

/* Whether normal form C can join ch to what comes before it: its canonical decomposition begins
   with a non-starter or with a code point that composes with a starter before it. */
inline bool joinsBackward(PB_CHAR ch)
{
    const PB_CHAR first = canonicalFirst(ch);
    return pbUnicodeCccv(first) != 0 || composesWithStarterBefore(first);
}

}  // namespace pbtest

/* The internal functions of pb_unicode_normalizer.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/unicode/pb_unicode_normalizer.h"

PB_EXTERN_C_BEGIN

/* Whether normal form C splits a text before ch: the full decomposition of ch begins with a
   starter that composes with nothing before it, so nothing composes or moves across the place
   before ch, and the text before it and the text from ch on normalise apart. False for surrogates (a
   pair may compose with what precedes it) and for values above U+10FFFF (the normaliser drops
   them, and their neighbours meet). True for every code point below PB___UNICODE_SPLITS_BELOW. */
PB_BOOL pb___UnicodeNormalizerSplitsBefore(PB_CHAR ch);

/* The whole text as writing it to a new normaliser, flushing and reading everything would give it:
   null when the text is already normal, else a block for pbMemFree of *resultLength code points. */
PB_CHAR *pb___UnicodeNormalizeText(PB_INT nf, const PB_CHAR *chars, PB_INT length, PB_INT *resultLength);

PB_EXTERN_C_END

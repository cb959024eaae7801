/* The streaming Unicode normaliser for the forms C, KC, D and KD: code points are written in any
   portions, and whatever can no longer change is readable at once. A flush ends a text. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "pb/unicode/pb_unicode_normal_form.h"

PB_EXTERN_C_BEGIN

typedef struct pbUnicodeNormalizer pbUnicodeNormalizer;

/* The normal-form enumeration: the value of a name (white space trimmed; a defined decimal value
   is accepted too), or -1; and the name of a value. */
PB_INT pbUnicodeNormalFormFromString(pbString *pbs);
pbString *pbUnicodeNormalFormToString(PB_INT nf);

pbUnicodeNormalizer *pbUnicodeNormalizerCreate(PB_INT normalForm);

void pbUnicodeNormalizerWriteChar(pbUnicodeNormalizer *norm, PB_CHAR ch);
void pbUnicodeNormalizerWriteChars(pbUnicodeNormalizer *norm, const PB_CHAR *chars, PB_INT length);
void pbUnicodeNormalizerWrite(pbUnicodeNormalizer *norm, pbString *src);
void pbUnicodeNormalizerWriteInner(pbUnicodeNormalizer *norm, pbString *src, PB_INT offset, PB_INT count);
void pbUnicodeNormalizerWriteLeading(pbUnicodeNormalizer *norm, pbString *src, PB_INT count);
void pbUnicodeNormalizerWriteTrailing(pbUnicodeNormalizer *norm, pbString *src, PB_INT count);
void pbUnicodeNormalizerWriteOuter(pbUnicodeNormalizer *norm, pbString *src, PB_INT offset, PB_INT count);

void pbUnicodeNormalizerFlush(pbUnicodeNormalizer *norm);
PB_INT pbUnicodeNormalizerReadable(pbUnicodeNormalizer *norm);
/* Appends up to maxLen readable code points (-1: all) to *dest and returns their count. */
PB_INT pbUnicodeNormalizerRead(pbUnicodeNormalizer *norm, pbString **dest, PB_INT maxLen);
PB_INT pbUnicodeNormalizerReadChars(pbUnicodeNormalizer *norm, PB_CHAR *chars, PB_INT destLen);
void pbUnicodeNormalizerClear(pbUnicodeNormalizer *norm);

/* Whether normal form C splits a text before ch: the full decomposition of ch begins with a
   starter that composes with nothing before it, so nothing composes or moves across the place
   before ch, and the text before it and the text from ch on normalise apart. False for surrogates (a
   pair may compose with what precedes it) and for values above U+10FFFF (the normaliser drops
   them, and their neighbours meet). True for every code point below PB___UNICODE_SPLITS_BELOW. */
PB_BOOL pb___UnicodeNormalizerSplitsBefore(PB_CHAR ch);
#define PB___UNICODE_SPLITS_BELOW ((PB_CHAR)0x300)

/* The whole text as writing it to a new normaliser, flushing and reading everything would give it:
   null when the text is already normal, else a block for pbMemFree of *resultLength code points. */
PB_CHAR *pb___UnicodeNormalizeText(PB_INT nf, const PB_CHAR *chars, PB_INT length, PB_INT *resultLength);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_UNICODE_NORMALIZER, pbUnicodeNormalizer, pbUnicodeNormalizer);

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

#define PB___UNICODE_SPLITS_BELOW ((PB_CHAR)0x300)

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_UNICODE_NORMALIZER, pbUnicodeNormalizer, pbUnicodeNormalizer);

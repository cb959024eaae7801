/* Strings: the system's one text type, a sequence of 32-bit code points. A string is a value:
   every operation that changes one takes the address of the caller's variable and first makes the
   string private when it is shared (copy on write). Short texts live in the object itself. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

/* Front slack of storage that is laid out anew. */
#define PB_STRING_FSPACE 32

typedef struct pbString pbString;

/* Creation; each returns a new reference. */
pbString *pbStringCreate(void);
pbString *pbStringCreateFromAscii(const char *ascii, PB_INT asciiLength);
pbString *pbStringCreateFromCstr(const char *cstr, PB_INT cstrLength);
pbString *pbStringCreateFromUtf8(const char *utf8, PB_INT utf8Length);
pbString *pbStringCreateFromWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength);
pbString *pbStringCreateFromCharsCopy(const PB_CHAR *chs, PB_INT chsLength);
/* chs is a block of the memory layer; it becomes the string's storage (unless chsLength is 0). */
pbString *pbStringCreateFromCharsUse(PB_CHAR *chs, PB_INT chsLength);
pbString *pbStringCreateFrom(pbString *src);
pbString *pbStringCreateFromInner(pbString *src, PB_INT offset, PB_INT count);
pbString *pbStringCreateFromLeading(pbString *src, PB_INT count);
pbString *pbStringCreateFromTrailing(pbString *src, PB_INT count);
pbString *pbStringCreateFromOuter(pbString *src, PB_INT offset, PB_INT count);

/* Access. */
PB_INT pbStringLength(pbString *pbs);
const PB_CHAR *pbStringBacking(pbString *pbs);
PB_CHAR *pbStringMutableBacking(pbString **pbs);
PB_CHAR pbStringCharAt(pbString *pbs, PB_INT idx);
void pbStringSetCharAt(pbString **pbs, PB_INT idx, PB_CHAR ch);
void pbStringClear(pbString **pbs);

/* Conversion out: a block for pbMemFree, sized exactly; null with length 0 for nothing. */
char *pbStringConvertToAscii(pbString *pbs, PB_BOOL addNul, PB_INT *length);
char *pbStringConvertToCstr(pbString *pbs, PB_BOOL addNul, PB_INT *length);
char *pbStringConvertToUtf8(pbString *pbs, PB_BOOL addNul, PB_INT *length);
PB_CHAR *pbStringConvertToWcstr(pbString *pbs, PB_BOOL addNul, PB_INT *length);

/* Insertion at idx (0 <= idx <= length), at the front and at the end. */
void pbStringInsert(pbString **dest, PB_INT idx, pbString *src);
void pbStringInsertInner(pbString **dest, PB_INT idx, pbString *src, PB_INT offset, PB_INT count);
void pbStringInsertLeading(pbString **dest, PB_INT idx, pbString *src, PB_INT count);
void pbStringInsertTrailing(pbString **dest, PB_INT idx, pbString *src, PB_INT count);
void pbStringInsertOuter(pbString **dest, PB_INT idx, pbString *src, PB_INT offset, PB_INT count);
void pbStringInsertCharRun(pbString **dest, PB_INT idx, PB_CHAR ch, PB_INT count);
void pbStringInsertChars(pbString **dest, PB_INT idx, const PB_CHAR *chs, PB_INT chsLength);
void pbStringInsertChar(pbString **dest, PB_INT idx, PB_CHAR ch);
void pbStringInsertCstr(pbString **dest, PB_INT idx, const char *cstr, PB_INT cstrLength);
void pbStringInsertWcstr(pbString **dest, PB_INT idx, const PB_CHAR *wcstr, PB_INT wcstrLength);
void pbStringInsertObj(pbString **dest, PB_INT idx, pbObj *obj);

void pbStringPrepend(pbString **dest, pbString *src);
void pbStringPrependInner(pbString **dest, pbString *src, PB_INT offset, PB_INT count);
void pbStringPrependLeading(pbString **dest, pbString *src, PB_INT count);
void pbStringPrependTrailing(pbString **dest, pbString *src, PB_INT count);
void pbStringPrependOuter(pbString **dest, pbString *src, PB_INT offset, PB_INT count);
void pbStringPrependCharRun(pbString **dest, PB_CHAR ch, PB_INT count);
void pbStringPrependChars(pbString **dest, const PB_CHAR *chs, PB_INT chsLength);
void pbStringPrependChar(pbString **dest, PB_CHAR ch);
void pbStringPrependCstr(pbString **dest, const char *cstr, PB_INT cstrLength);
void pbStringPrependWcstr(pbString **dest, const PB_CHAR *wcstr, PB_INT wcstrLength);
void pbStringPrependObj(pbString **dest, pbObj *obj);

void pbStringAppend(pbString **dest, pbString *src);
void pbStringAppendInner(pbString **dest, pbString *src, PB_INT offset, PB_INT count);
void pbStringAppendLeading(pbString **dest, pbString *src, PB_INT count);
void pbStringAppendTrailing(pbString **dest, pbString *src, PB_INT count);
void pbStringAppendOuter(pbString **dest, pbString *src, PB_INT offset, PB_INT count);
void pbStringAppendCharRun(pbString **dest, PB_CHAR ch, PB_INT count);
void pbStringAppendChars(pbString **dest, const PB_CHAR *chs, PB_INT chsLength);
void pbStringAppendChar(pbString **dest, PB_CHAR ch);
void pbStringAppendCstr(pbString **dest, const char *cstr, PB_INT cstrLength);
void pbStringAppendWcstr(pbString **dest, const PB_CHAR *wcstr, PB_INT wcstrLength);
void pbStringAppendObj(pbString **dest, pbObj *obj);

/* Deletion. */
void pbStringDelInner(pbString **pbs, PB_INT offset, PB_INT count);
void pbStringDelLeading(pbString **pbs, PB_INT count);
void pbStringDelTrailing(pbString **pbs, PB_INT count);
void pbStringDelOuter(pbString **pbs, PB_INT offset, PB_INT count);

/* Equality with other text forms. */
PB_BOOL pbStringEqualsChars(pbString *pbs, const PB_CHAR *chs, PB_INT chsLength);
PB_BOOL pbStringEqualsChar(pbString *pbs, PB_CHAR ch);
PB_BOOL pbStringEqualsCstr(pbString *pbs, const char *cstr, PB_INT cstrLength);
PB_BOOL pbStringEqualsWcstr(pbString *pbs, const PB_CHAR *wcstr, PB_INT wcstrLength);

/* Search: an index, or -1. Offsets from the right may be -1, meaning the length. */
PB_INT pbStringFindChar(pbString *pbs, PB_INT offset, PB_CHAR ch);
PB_INT pbStringFindChars(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength);
PB_INT pbStringFind(pbString *pbs, PB_INT offset, pbString *sub);
PB_INT pbStringFindCstr(pbString *pbs, PB_INT offset, const char *sub, PB_INT subLength);
PB_INT pbStringFindWcstr(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength);
PB_INT pbStringFindCharFromRight(pbString *pbs, PB_INT offset, PB_CHAR ch);
PB_INT pbStringFindCharsFromRight(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength);
PB_INT pbStringFindFromRight(pbString *pbs, PB_INT offset, pbString *sub);
PB_INT pbStringFindFromRightCstr(pbString *pbs, PB_INT offset, const char *sub, PB_INT subLength);
PB_INT pbStringFindFromRightWcstr(pbString *pbs, PB_INT offset, const PB_CHAR *sub, PB_INT subLength);

/* Prefix and suffix. */
PB_BOOL pbStringBeginsWithChars(pbString *pbs, const PB_CHAR *sub, PB_INT subLen);
PB_BOOL pbStringBeginsWith(pbString *pbs, pbString *sub);
PB_BOOL pbStringBeginsWithChar(pbString *pbs, PB_CHAR ch);
PB_BOOL pbStringBeginsWithCstr(pbString *pbs, const char *sub, PB_INT subLen);
PB_BOOL pbStringBeginsWithWcstr(pbString *pbs, const PB_CHAR *sub, PB_INT subLen);
PB_BOOL pbStringEndsWithChars(pbString *pbs, const PB_CHAR *sub, PB_INT subLen);
PB_BOOL pbStringEndsWith(pbString *pbs, pbString *sub);
PB_BOOL pbStringEndsWithChar(pbString *pbs, PB_CHAR ch);
PB_BOOL pbStringEndsWithCstr(pbString *pbs, const char *sub, PB_INT subLen);
PB_BOOL pbStringEndsWithWcstr(pbString *pbs, const PB_CHAR *sub, PB_INT subLen);

/* Splitting into a new vector of new strings; maxParts is -1 (no limit) or above 0. */
pbVector *pbStringSplit(pbString *pbs, pbString *sep, PB_INT maxParts);
pbVector *pbStringSplitCstr(pbString *pbs, const char *sep, PB_INT sepLength, PB_INT maxParts);
pbVector *pbStringSplitWcstr(pbString *pbs, const PB_CHAR *sep, PB_INT sepLength, PB_INT maxParts);
pbVector *pbStringSplitChars(pbString *pbs, const PB_CHAR *sep, PB_INT sepLen, PB_INT maxParts);
pbVector *pbStringSplitChar(pbString *pbs, PB_CHAR sep, PB_INT maxParts);
pbVector *pbStringSplitWhitespace(pbString *pbs, PB_INT maxParts);

/* White space (the Unicode White_Space property). */
PB_BOOL pbStringIsBlank(pbString *pbs);
void pbStringTrimLeading(pbString **pbs);
void pbStringTrimTrailing(pbString **pbs);
void pbStringTrim(pbString **pbs);

/* Full Unicode case mappings and case folding. */
void pbStringToUpper(pbString **pbs);
void pbStringToLower(pbString **pbs);
void pbStringToCaseFold(pbString **pbs);
PB_BOOL pbStringEqualsCaseFold(pbString *a, pbString *b);
PB_BOOL pbStringEqualsCharCaseFold(pbString *pbs, PB_CHAR ch);
PB_BOOL pbStringEqualsCharsCaseFold(pbString *pbs, const PB_CHAR *sub, PB_INT subLen);
PB_BOOL pbStringEqualsCaseFoldCstr(pbString *pbs, const char *sub, PB_INT subLen);
PB_BOOL pbStringEqualsCaseFoldWcstr(pbString *pbs, const PB_CHAR *sub, PB_INT subLen);
PB_INT pbStringCompareCaseFold(pbString *a, pbString *b);

/* Delimited append and prepend: the delimiter goes in only when dest is not empty. */
void pbStringDelimitedAppend(pbString **dest, pbString *src, pbString *delim);
void pbStringDelimitedAppendCstr(pbString **dest, const char *src, PB_INT srcLength, const char *delim,
                                 PB_INT delimLength);
void pbStringDelimitedAppendCstrSource(pbString **dest, const char *src, PB_INT srcLength, pbString *delim);
void pbStringDelimitedAppendCstrDelimiter(pbString **dest, pbString *src, const char *delim, PB_INT delimLength);
void pbStringDelimitedAppendWcstr(pbString **dest, const PB_CHAR *src, PB_INT srcLength, const PB_CHAR *delim,
                                  PB_INT delimLength);
void pbStringDelimitedAppendWcstrSource(pbString **dest, const PB_CHAR *src, PB_INT srcLength, pbString *delim);
void pbStringDelimitedAppendWcstrDelimiter(pbString **dest, pbString *src, const PB_CHAR *delim,
                                           PB_INT delimLength);
void pbStringDelimitedAppendCharDelimiter(pbString **dest, pbString *src, PB_CHAR ch);
void pbStringDelimitedAppendCharsDelimiter(pbString **dest, pbString *src, const PB_CHAR *chs, PB_INT chsLength);
void pbStringDelimitedPrepend(pbString **dest, pbString *src, pbString *delim);
void pbStringDelimitedPrependCstr(pbString **dest, const char *src, PB_INT srcLength, const char *delim,
                                  PB_INT delimLength);
void pbStringDelimitedPrependCstrSource(pbString **dest, const char *src, PB_INT srcLength, pbString *delim);
void pbStringDelimitedPrependCstrDelimiter(pbString **dest, pbString *src, const char *delim, PB_INT delimLength);
void pbStringDelimitedPrependWcstr(pbString **dest, const PB_CHAR *src, PB_INT srcLength, const PB_CHAR *delim,
                                   PB_INT delimLength);
void pbStringDelimitedPrependWcstrSource(pbString **dest, const PB_CHAR *src, PB_INT srcLength, pbString *delim);
void pbStringDelimitedPrependWcstrDelimiter(pbString **dest, pbString *src, const PB_CHAR *delim,
                                            PB_INT delimLength);
void pbStringDelimitedPrependCharDelimiter(pbString **dest, pbString *src, PB_CHAR ch);
void pbStringDelimitedPrependCharsDelimiter(pbString **dest, pbString *src, const PB_CHAR *chs, PB_INT chsLength);

/* Scanning of a boolean, an integer or a real from offset, over at most maxChars code points (-1:
   to the end); true when at least one digit (or the word) was read. consumed counts from offset. */
PB_BOOL pbStringScanBool(pbString *pbs, PB_INT offset, PB_INT maxChars, PB_BOOL allowNumber, PB_BOOL *value,
                         PB_INT *consumed);
PB_BOOL pbStringScanInt(pbString *pbs, PB_INT offset, PB_INT maxChars, PB_INT base, PB_INT *value, PB_INT *consumed);
PB_BOOL pbStringScanReal(pbString *pbs, PB_INT offset, PB_INT maxChars, PB_INT base, PB_REAL *value,
                         PB_INT *consumed);

/* Removes surrogates and values above U+10FFFF, combining surrogate pairs. */
void pbStringSanitize(pbString **pbs);

/* Unicode normalisation to PB_UNICODE_NORMAL_FORM_C, _KC, _D or _KD. */
void pbStringNormalize(pbString **pbs, PB_INT nf);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STRING, pbString, pbString);

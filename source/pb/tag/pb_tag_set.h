/* Tags and tag sets. A tag is a camel-case name (private names such as a___B allowed); a tag set
   holds tags once each, in ascending code point order, and is a value: every editor takes the
   address of the caller's variable and first makes a shared set private. Its text form is the tags
   separated by single blanks. Invalid tags, null arguments and bad indexes abort. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbVector pbVector;

typedef struct pbTagSet pbTagSet;

/* Whether the text is a valid tag. */
PB_BOOL pbTagOk(pbString *tag);

/* A new reference to the shared empty set. */
pbTagSet *pbTagSetCreate(void);
pbTagSet *pbTagSetCreateFrom(pbTagSet *source);

PB_INT pbTagSetTagsLength(pbTagSet *ts);
pbString *pbTagSetTagAt(pbTagSet *ts, PB_INT idx);
pbVector *pbTagSetTagsVector(pbTagSet *ts);
PB_BOOL pbTagSetHasTag(pbTagSet *ts, pbString *tag);
void pbTagSetSetTag(pbTagSet **ts, pbString *tag);
void pbTagSetDelTag(pbTagSet **ts, pbString *tag);
void pbTagSetDelTagAt(pbTagSet **ts, PB_INT idx);
void pbTagSetClearTags(pbTagSet **ts);
/* Replaces the tags by the vector's, which must all be strings and valid tags. */
void pbTagSetSetTagsVector(pbTagSet **ts, pbVector *vec);

/* The text form; the decoder splits at blanks and drops empty parts and invalid tags. */
pbString *pbTagSetEncode(pbTagSet *ts);
pbTagSet *pbTagSetDecode(pbString *text);

PB_BOOL pbTagSetDisjoint(pbTagSet *a, pbTagSet *b);
void pbTagSetInclude(pbTagSet **ts, pbTagSet *source);
void pbTagSetExclude(pbTagSet **ts, pbTagSet *source);
void pbTagSetIntersect(pbTagSet **ts, pbTagSet *source);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TAG_SET, pbTagSet, pbTagSet);

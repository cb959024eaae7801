/* Vectors: the ordered list of objects, a value with copy on write. Small vectors keep their
   items inside the object; slack at both ends keeps work at either end cheap. */
#pragma once

#include "pb/runtime/pb_sort.h"

/* Declares the interface of an ordered, copy-on-write list of pbObj pointers. Creation and query
   calls take a plain pbVector pointer, while calls that change a vector take the address of the
   caller's pointer, because a write to a shared vector has to leave a different vector in that
   variable. Another variable holding the old pointer does not follow the change. The changing
   calls return nothing except for the two that hand back a removed object, so a caller gets no
   status from them. The struct stays incomplete here, which keeps its layout out of reach of code
   that includes this header. */
PB_EXTERN_C_BEGIN

#define PB_VECTOR_FSPACE 32
#define PB_VECTOR_BSPACE 32

typedef struct pbVector pbVector;

/* Creation. */
pbVector *pbVectorCreate(void);
pbVector *pbVectorCreateFrom(pbVector *src);
/* Ranges are given as an offset and a count, not as a start and an end: items 2, 3 and 4 are
   offset 2, count 3. */
pbVector *pbVectorCreateFromInner(pbVector *src, PB_INT offset, PB_INT count);
pbVector *pbVectorCreateFromLeading(pbVector *src, PB_INT count);
pbVector *pbVectorCreateFromTrailing(pbVector *src, PB_INT count);
pbVector *pbVectorCreateFromOuter(pbVector *src, PB_INT offset, PB_INT count);
pbVector *pbVectorCreateFromObj(pbObj *obj);
/* The array parameter is writable here but const-qualified in pbVectorCreateFromObjsCopy, so an
   array of const pointers fits that call and not this one. The count is in pointers, not bytes. */
pbVector *pbVectorCreateFromObjsUse(pbObj **src, PB_INT count);
pbVector *pbVectorCreateFromObjsCopy(pbObj *const *src, PB_INT count);

/* Queries. */
PB_INT pbVectorLength(pbVector *vec);
/* Small vectors keep their items inside the object, and work at the front can move the first item,
   so fetch this pointer again after a change to the vector. A write through it skips the
   copy-on-write step and would show in other holders of the same vector. */
pbObj **pbVectorBacking(pbVector *vec);
pbObj *pbVectorObjAt(pbVector *vec, PB_INT idx);
pbSort *pbVectorSortAt(pbVector *vec, PB_INT idx);
PB_BOOL pbVectorContainsOnly(pbVector *vec, pbSort *sort);
/* Zero is a valid position, so don't use the result as a truth value; pbVectorHasObj answers the
   yes-or-no question. */
PB_INT pbVectorIndexOfObj(pbVector *vec, pbObj *obj, PB_BOOL byCompare);
PB_BOOL pbVectorHasObj(pbVector *vec, pbObj *obj, PB_BOOL byCompare);

/* Insertion of ranges of another vector (src may be the vector itself). */
void pbVectorInsert(pbVector **vec, PB_INT idx, pbVector *src);
void pbVectorPrepend(pbVector **vec, pbVector *src);
void pbVectorAppend(pbVector **vec, pbVector *src);
/* idx is a position in the destination, while offset and count select items in src. When src is
   the vector itself, the call may replace *vec, but src was passed by value and the caller's own
   copy of it stays as it was. */
void pbVectorInsertInner(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorPrependInner(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorAppendInner(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorInsertLeading(pbVector **vec, PB_INT idx, pbVector *src, PB_INT count);
void pbVectorPrependLeading(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorAppendLeading(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorInsertTrailing(pbVector **vec, PB_INT idx, pbVector *src, PB_INT count);
void pbVectorPrependTrailing(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorAppendTrailing(pbVector **vec, pbVector *src, PB_INT count);
void pbVectorInsertOuter(pbVector **vec, PB_INT idx, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorPrependOuter(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);
void pbVectorAppendOuter(pbVector **vec, pbVector *src, PB_INT offset, PB_INT count);

/* Insertion of objects. */
void pbVectorInsertObjs(pbVector **vec, PB_INT idx, pbObj *const *src, PB_INT count);
void pbVectorPrependObjs(pbVector **vec, pbObj *const *src, PB_INT count);
void pbVectorAppendObjs(pbVector **vec, pbObj *const *src, PB_INT count);
/* Inserting lengthens the list where setting replaces: with [a, b, c], inserting x at 1 gives [a,
   x, b, c], and pbVectorSetObjAt at 1 gives [a, x, c]. */
void pbVectorInsertObj(pbVector **vec, PB_INT idx, pbObj *obj);
void pbVectorPrependObj(pbVector **vec, pbObj *obj);
void pbVectorAppendObj(pbVector **vec, pbObj *obj);
void pbVectorPush(pbVector **vec, pbObj *obj);
/* This one takes an object to add and pbVectorUnshift returns one, the reverse of the usual
   meaning of shift and unshift in script languages. */
void pbVectorShift(pbVector **vec, pbObj *obj);
void pbVectorSetObjAt(pbVector **vec, PB_INT idx, pbObj *obj);

/* Typed shorthands: the value is boxed (or made a string) and inserted as an object. */
void pbVectorSetNullAt(pbVector **vec, PB_INT idx);
void pbVectorInsertNull(pbVector **vec, PB_INT idx);
void pbVectorPrependNull(pbVector **vec);
void pbVectorAppendNull(pbVector **vec);
void pbVectorSetBoolAt(pbVector **vec, PB_INT idx, PB_BOOL value);
void pbVectorInsertBool(pbVector **vec, PB_INT idx, PB_BOOL value);
void pbVectorPrependBool(pbVector **vec, PB_BOOL value);
void pbVectorAppendBool(pbVector **vec, PB_BOOL value);
void pbVectorSetIntAt(pbVector **vec, PB_INT idx, PB_INT value);
/* Position and value share a type, so swapped arguments still compile: (&v, 0, 5) puts 5 at
   position 0, while (&v, 5, 0) asks for 0 at position 5. */
void pbVectorInsertInt(pbVector **vec, PB_INT idx, PB_INT value);
void pbVectorPrependInt(pbVector **vec, PB_INT value);
void pbVectorAppendInt(pbVector **vec, PB_INT value);
void pbVectorSetRealAt(pbVector **vec, PB_INT idx, PB_REAL value);
void pbVectorInsertReal(pbVector **vec, PB_INT idx, PB_REAL value);
void pbVectorPrependReal(pbVector **vec, PB_REAL value);
void pbVectorAppendReal(pbVector **vec, PB_REAL value);
void pbVectorSetStringAt(pbVector **vec, PB_INT idx, pbString *pbs);
void pbVectorInsertString(pbVector **vec, PB_INT idx, pbString *pbs);
void pbVectorPrependString(pbVector **vec, pbString *pbs);
void pbVectorAppendString(pbVector **vec, pbString *pbs);
void pbVectorSetStringCstrAt(pbVector **vec, PB_INT idx, const char *cstr, PB_INT cstrLength);
void pbVectorInsertStringCstr(pbVector **vec, PB_INT idx, const char *cstr, PB_INT cstrLength);
void pbVectorPrependStringCstr(pbVector **vec, const char *cstr, PB_INT cstrLength);
void pbVectorAppendStringCstr(pbVector **vec, const char *cstr, PB_INT cstrLength);
void pbVectorSetStringWcstrAt(pbVector **vec, PB_INT idx, const PB_CHAR *wcstr, PB_INT wcstrLength);
void pbVectorInsertStringWcstr(pbVector **vec, PB_INT idx, const PB_CHAR *wcstr, PB_INT wcstrLength);
void pbVectorPrependStringWcstr(pbVector **vec, const PB_CHAR *wcstr, PB_INT wcstrLength);
void pbVectorAppendStringWcstr(pbVector **vec, const PB_CHAR *wcstr, PB_INT wcstrLength);
void pbVectorSetStringFormatAt(pbVector **vec, PB_INT idx, pbString *format, ...);
/* Arguments after the format are not converted to PB_INT or PB_REAL by the prototype, so cast them
   to the type that the format expects. */
void pbVectorInsertStringFormat(pbVector **vec, PB_INT idx, pbString *format, ...);
void pbVectorPrependStringFormat(pbVector **vec, pbString *format, ...);
void pbVectorAppendStringFormat(pbVector **vec, pbString *format, ...);
void pbVectorSetStringFormatCstrAt(pbVector **vec, PB_INT idx, const char *format, PB_INT formatLength, ...);
/* formatLength comes before the variable arguments; if it is left out, the first value to be
   formatted is taken as the length. */
void pbVectorInsertStringFormatCstr(pbVector **vec, PB_INT idx, const char *format, PB_INT formatLength, ...);
void pbVectorPrependStringFormatCstr(pbVector **vec, const char *format, PB_INT formatLength, ...);
void pbVectorAppendStringFormatCstr(pbVector **vec, const char *format, PB_INT formatLength, ...);
void pbVectorSetStringFormatWcstrAt(pbVector **vec, PB_INT idx, const PB_CHAR *format, PB_INT formatLength, ...);
void pbVectorInsertStringFormatWcstr(pbVector **vec, PB_INT idx, const PB_CHAR *format, PB_INT formatLength, ...);
void pbVectorPrependStringFormatWcstr(pbVector **vec, const PB_CHAR *format, PB_INT formatLength, ...);
void pbVectorAppendStringFormatWcstr(pbVector **vec, const PB_CHAR *format, PB_INT formatLength, ...);

/* Removal. */
void pbVectorClear(pbVector **vec);
void pbVectorDelInner(pbVector **vec, PB_INT offset, PB_INT count);
/* Later items move down after a removal. On [a, b, c, d], deleting at 1 and then at 2 removes b
   and d, not b and c; go from the highest index down when deleting several. */
void pbVectorDelAt(pbVector **vec, PB_INT idx);
void pbVectorDelLeading(pbVector **vec, PB_INT count);
void pbVectorDelTrailing(pbVector **vec, PB_INT count);
void pbVectorDelOuter(pbVector **vec, PB_INT offset, PB_INT count);
pbObj *pbVectorPop(pbVector **vec);
pbObj *pbVectorUnshift(pbVector **vec);

/* Whole-vector operations. */
void pbVectorReverse(pbVector **vec);
void pbVectorStringize(pbVector **vec);
void pbVectorShuffle(pbVector **vec);
/* No comparison function is passed, so a caller cannot choose the order here. */
void pbVectorQsort(pbVector **vec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_VECTOR, pbVector, pbVector);

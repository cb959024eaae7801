/* The internal functions and object layout of pb_string.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_internal.h"

PB_EXTERN_C_BEGIN

/* Storage internals, shared with the rest of the string code. */
PB_CHAR *pb___StringMakeRoom(pbString *pbs, PB_INT atIndex, PB_INT count);
void pb___StringCompact(pbString *pbs);
/* A string of chs made in the caller's memory (pb___ObjCreateAt: the sort's deallocation gives it
   back), the text in its inline array, which has room for slots code points there. */
pbString *pb___StringCreateAt(void *memory, PB_INT size, PB_INT slots, const PB_CHAR *chs, PB_INT length);
/* pbStringCreateFromCharsCopy for code points already known valid (a decoder checked them): the
   same string without checking them again. */
pbString *pb___StringCreateFromValidChars(const PB_CHAR *chs, PB_INT length);
/* Replaces the whole text of a string no one else holds by valid code points, in the storage it has
   when they fit: a string kept for reuse then costs no allocation. */
void pb___StringSetValidChars(pbString *pbs, const PB_CHAR *chs, PB_INT length);
void pb___StringFreeFunc(pbObj *obj);
PB_INT pb___StringCompareFunc(pbObj *objA, pbObj *objB);
pbString *pb___StringToStringFunc(pbObj *obj);

struct pbString {
    pbObj obj;
    PB_INT length;   /* code points in the text */
    PB_INT fspace;   /* free slots before the text */
    PB_INT bspace;   /* free slots after the text */
    PB_CHAR *chars;  /* inlineChars or a heap block owned by the string */
    PB_CHAR inlineChars[64];
};

PB_EXTERN_C_END

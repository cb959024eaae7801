/* The internal functions and object layout of pb_store_value.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_store_value.h"

PB_EXTERN_C_BEGIN

pb___StoreVal *pb___StoreValueCreate(pbString *text);
pb___StoreVal *pb___StoreValueCreateWithHints(pbString *text, PB_INT hints);
/* The typed creators hand out the shared null, "true", "false", "0" and "-1" values. */
pb___StoreVal *pb___StoreValueCreateNull(void);
pb___StoreVal *pb___StoreValueCreateBool(PB_BOOL value);
pb___StoreVal *pb___StoreValueCreateInt(PB_INT value);
pb___StoreVal *pb___StoreValueCreateReal(PB_REAL value);
pb___StoreVal *pb___StoreValueCreateFrom(pb___StoreVal *source);

PB_INT pb___StoreValueHints(pb___StoreVal *value);
pbString *pb___StoreValueValue(pb___StoreVal *value);
PB_BOOL pb___StoreValueValueNull(pb___StoreVal *value);
/* Typed readings of the whole text, whatever the hint; the output is false, -1 or 0.0 on failure. */
PB_BOOL pb___StoreValueValueBool(pb___StoreVal *value, PB_BOOL *out);
PB_BOOL pb___StoreValueValueInt(pb___StoreVal *value, PB_INT *out);
PB_BOOL pb___StoreValueValueReal(pb___StoreVal *value, PB_REAL *out);

pbLocation *pb___StoreValueLocation(pb___StoreVal *value);
PB_BOOL pb___StoreValueHasLocation(pb___StoreVal *value);
void pb___StoreValueSetLocation(pb___StoreVal **value, pbLocation *location);
void pb___StoreValueDelLocation(pb___StoreVal **value);

/* Whether a text has the shape of a canonical real: an optional "-", the integer digits without
   leading zeros, "." and six digits. The reader keeps such a word as it stands and the writer
   writes such a text as it stands, so that a real survives any number of write and read cycles
   (scanning and writing again may move the last truncated digit). */
PB_BOOL pb___StoreRealTextCanonical(const PB_CHAR *chs, PB_INT length);

/* Typed readings of a text, shared with the store's getters. */
PB_BOOL pb___StoreTextReadBool(pbString *text, PB_BOOL *out);
PB_BOOL pb___StoreTextReadInt(pbString *text, PB_INT *out);
PB_BOOL pb___StoreTextReadReal(pbString *text, PB_REAL *out);

typedef struct pb___StoreVal {
    pbObj obj;
    PB_INT hints;
    pbString *text;        /* never null; the canonical text of a typed value */
    pbLocation *location;  /* where a decoder read it, or null */
} pb___StoreVal;

PB_EXTERN_C_END

/* The character data of the Unicode Character Database 16.0.0 as nine lookups over constant tables,
   generated into pb_unicode_db.cpp by tools/unicode/gen_unicode_db.py.

   Every lookup accepts any code point up to 0x10FFFF and aborts on a larger value. Sequence results
   point into constant arrays that live as long as the library; they have no terminator, the count
   is their length. Count and type cells are written on every return (0 with a null result) and may
   be null. The lookups keep no state, take no lock and need no start-up. */
#pragma once

#include "pb/sys/pb_types.h"
#include "pb/unicode/pb_unicode_cccv.h"
#include "pb/unicode/pb_unicode_cdmt.h"
#include "pb/unicode/pb_unicode_genc.h"
#include "pb/unicode/pb_unicode_script.h"

PB_EXTERN_C_BEGIN

/* One level of the decomposition mapping (1..18 code points) and its PB_UNICODE_CDMT_* type;
   null, 0 and PB_UNICODE_CDMT_NONE without one. Hangul syllables have no entry. */
const PB_CHAR *pb___UnicodeCdmDbLookup(PB_CHAR ch, PB_INT *mapLength, PB_INT *cdmt);

/* PB_TRUE and the primary composite when (ch1, ch2) composes canonically; PB_FALSE and 0 otherwise.
   Hangul syllables are not in the table. */
PB_BOOL pb___UnicodeCompDbLookup(PB_CHAR ch1, PB_CHAR ch2, PB_CHAR *composeTo);

/* Canonical combining class, 0..254. */
PB_INT pb___UnicodeCccvDbLookup(PB_CHAR ch);

/* General category, a PB_UNICODE_GENC_* value. */
PB_INT pb___UnicodeGencDbLookup(PB_CHAR ch);

/* Full case mappings without conditions (1..3 code points up, 1..2 down); null when ch maps to
   itself. */
const PB_CHAR *pb___UnicodeUpperCaseDbLookup(PB_CHAR ch, PB_INT *mapLength);
const PB_CHAR *pb___UnicodeLowerCaseDbLookup(PB_CHAR ch, PB_INT *mapLength);

/* Full case folding (1..3 code points); null when ch folds to itself. */
const PB_CHAR *pb___UnicodeCaseFoldDbLookup(PB_CHAR ch, PB_INT *mapLength);

/* Script, a PB_UNICODE_SCRIPT_* value. */
PB_INT pb___UnicodeScriptDbLookup(PB_CHAR ch);

/* Decimal digit value 0..9, or -1. */
PB_INT pb___UnicodeDecimalDbLookup(PB_CHAR ch);

PB_EXTERN_C_END

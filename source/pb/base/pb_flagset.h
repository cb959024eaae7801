/* Flag sets: the upper-case names of the single bits of a 64-bit flag word, and flag words written
   and read as names joined by "|". Every flag type of the system keeps one, built at start-up. */
#pragma once

#include "pb/base/pb_dict.h"

PB_EXTERN_C_BEGIN

typedef struct pbFlagset {
    pbObj obj;
    pbDict *flagByName;      /* string -> boxed integer with one bit set */
    pbString *nameByBit[64]; /* slot i names bit i, or null */
} pbFlagset;

pbFlagset *pbFlagsetCreate(void);
pbFlagset *pbFlagsetCreateFrom(pbFlagset *source);

pbVector *pbFlagsetFlagsVector(pbFlagset *fs);

PB_INT pbFlagsetFlag(pbFlagset *fs, pbString *name);
PB_INT pbFlagsetFlagCstr(pbFlagset *fs, const char *name, PB_INT nameLength);
PB_INT pbFlagsetFlagWcstr(pbFlagset *fs, const PB_CHAR *name, PB_INT nameLength);
PB_BOOL pbFlagsetHasFlag(pbFlagset *fs, pbString *name);
PB_BOOL pbFlagsetHasFlagCstr(pbFlagset *fs, const char *name, PB_INT nameLength);
PB_BOOL pbFlagsetHasFlagWcstr(pbFlagset *fs, const PB_CHAR *name, PB_INT nameLength);

void pbFlagsetSetFlag(pbFlagset **fs, pbString *name, PB_INT value);
void pbFlagsetSetFlagCstr(pbFlagset **fs, const char *name, PB_INT nameLength, PB_INT value);
void pbFlagsetSetFlagWcstr(pbFlagset **fs, const PB_CHAR *name, PB_INT nameLength, PB_INT value);
void pbFlagsetDelFlag(pbFlagset **fs, pbString *name);
void pbFlagsetDelFlagCstr(pbFlagset **fs, const char *name, PB_INT nameLength);
void pbFlagsetDelFlagWcstr(pbFlagset **fs, const PB_CHAR *name, PB_INT nameLength);

/* The names of the set bits joined by "|", lowest bit first. Every set bit must have a name:
   callers normalise a flag word that may hold other bits first. */
pbString *pbFlagsetGenerate(pbFlagset *fs, PB_INT flags);
/* The flag word a text names. A whole part that is a number keeps only its named bits; a number
   followed by other text counts as read. */
PB_INT pbFlagsetParse(pbFlagset *fs, pbString *text);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_FLAGSET, pbFlagset, pbFlagset)

/* Start-up helper of a flag type: asserts that the flag is not named yet, then names it after the
   macro that holds its value. PB___FLAGSET_SET_FLAG(pb___RuntimeFlagsFlagset, PB_RUNTIME_FLAG_SERVER) */
#define PB___FLAGSET_SET_FLAG(variable, flag)                                                       \
    do {                                                                                           \
        PB_ASSERT(!pbFlagsetHasFlagCstr( *(&variable), #flag, -1 ));                                \
        pbFlagsetSetFlagCstr(&variable, #flag, -1, (flag));                                        \
    } while (0)

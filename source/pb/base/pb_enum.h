/* Enumeration tables: non-negative integer values and their upper-case names, both ways. Every
   enumeration type of the system keeps one, built at start-up, to parse and generate its names. */
#pragma once

#include "pb/base/pb_dict.h"

PB_EXTERN_C_BEGIN

typedef struct pbEnum {
    pbObj obj;
    pbDict *valueByName;  /* string -> boxed integer */
    pbDict *nameByValue;  /* boxed integer -> string */
} pbEnum;

pbEnum *pbEnumCreate(void);
pbEnum *pbEnumCreateFrom(pbEnum *source);

pbVector *pbEnumEnumerantsVector(pbEnum *en);

PB_INT pbEnumEnumerant(pbEnum *en, pbString *name);
PB_INT pbEnumEnumerantCstr(pbEnum *en, const char *name, PB_INT nameLength);
PB_INT pbEnumEnumerantWcstr(pbEnum *en, const PB_CHAR *name, PB_INT nameLength);
PB_BOOL pbEnumHasEnumerant(pbEnum *en, pbString *name);
PB_BOOL pbEnumHasEnumerantCstr(pbEnum *en, const char *name, PB_INT nameLength);
PB_BOOL pbEnumHasEnumerantWcstr(pbEnum *en, const PB_CHAR *name, PB_INT nameLength);

void pbEnumSetEnumerant(pbEnum **en, pbString *name, PB_INT value);
void pbEnumSetEnumerantCstr(pbEnum **en, const char *name, PB_INT nameLength, PB_INT value);
void pbEnumSetEnumerantWcstr(pbEnum **en, const PB_CHAR *name, PB_INT nameLength, PB_INT value);
void pbEnumDelEnumerant(pbEnum **en, pbString *name);
void pbEnumDelEnumerantCstr(pbEnum **en, const char *name, PB_INT nameLength);
void pbEnumDelEnumerantWcstr(pbEnum **en, const PB_CHAR *name, PB_INT nameLength);

/* The name of value (new reference), null if it has none. */
pbString *pbEnumGenerate(pbEnum *en, PB_INT value);
/* The value a text names: a name, or a number that has a name; -1 otherwise. */
PB_INT pbEnumParse(pbEnum *en, pbString *text);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_ENUM, pbEnum, pbEnum)

/* Start-up helper of an enumeration type: names the value after the macro that holds it.
   PB___ENUM_SET_ENUMERANT(pb___MessageLevelEnum, PB_MESSAGE_LEVEL_WARNING) */
#define PB___ENUM_SET_ENUMERANT(variable, enumerant) pbEnumSetEnumerantCstr(&variable, #enumerant, -1, (enumerant))

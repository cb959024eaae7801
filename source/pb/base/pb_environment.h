/* A set of environment variables: names with text values, a value object copied on write. Names
   are matched exactly, as the operating system does: "http_proxy" and "HTTP_PROXY" are two
   variables. Entries are in the order of their names. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbEnvironment pbEnvironment;
typedef struct pbStore pbStore;

pbEnvironment *pbEnvironmentCreate(void);
pbEnvironment *pbEnvironmentCreateFrom(pbEnvironment *source);

PB_INT pbEnvironmentVariablesLength(pbEnvironment *envi);
pbString *pbEnvironmentVariableNameAt(pbEnvironment *envi, PB_INT idx);
pbString *pbEnvironmentVariableValueAt(pbEnvironment *envi, PB_INT idx);

/* Null when the variable is not set. */
pbString *pbEnvironmentVariable(pbEnvironment *envi, pbString *name);
pbString *pbEnvironmentVariableCstr(pbEnvironment *envi, const char *name, PB_INT nameLength);
pbString *pbEnvironmentVariableWcstr(pbEnvironment *envi, const PB_CHAR *name, PB_INT nameLength);
PB_BOOL pbEnvironmentHasVariable(pbEnvironment *envi, pbString *name);
PB_BOOL pbEnvironmentHasVariableCstr(pbEnvironment *envi, const char *name, PB_INT nameLength);
PB_BOOL pbEnvironmentHasVariableWcstr(pbEnvironment *envi, const PB_CHAR *name, PB_INT nameLength);

void pbEnvironmentSetVariable(pbEnvironment **envi, pbString *name, pbString *value);
void pbEnvironmentSetVariableCstr(pbEnvironment **envi, const char *name, PB_INT nameLength, pbString *value);
void pbEnvironmentSetVariableWcstr(pbEnvironment **envi, const PB_CHAR *name, PB_INT nameLength, pbString *value);
void pbEnvironmentDelVariable(pbEnvironment **envi, pbString *name);
void pbEnvironmentDelVariableCstr(pbEnvironment **envi, const char *name, PB_INT nameLength);
void pbEnvironmentDelVariableWcstr(pbEnvironment **envi, const PB_CHAR *name, PB_INT nameLength);

/* Sets the variable from the source when the source has it, else removes it. */
void pbEnvironmentCopyVariable(pbEnvironment **dest, pbEnvironment *src, pbString *name);
void pbEnvironmentCopyVariableCstr(pbEnvironment **dest, pbEnvironment *src, const char *name, PB_INT nameLength);
void pbEnvironmentCopyVariableWcstr(pbEnvironment **dest, pbEnvironment *src, const PB_CHAR *name,
                                    PB_INT nameLength);

void pbEnvironmentSetVariableValueAt(pbEnvironment **envi, PB_INT idx, pbString *value);
void pbEnvironmentDelVariableAt(pbEnvironment **envi, PB_INT idx);
void pbEnvironmentClearVariables(pbEnvironment **envi);

/* Adds every variable of the source, replacing those the destination has too. */
void pbEnvironmentInclude(pbEnvironment **dest, pbEnvironment *src);

/* An array store of sub-stores with the values "name" and "value". */
pbStore *pbEnvironmentStore(pbEnvironment *envi);
/* Members that are not sub-stores with both values are skipped. */
pbEnvironment *pbEnvironmentRestore(pbStore *store);

/* "name=value" strings in entry order, and back: a string without "=" is skipped, the name is
   trimmed, the value is taken as it is. */
pbVector *pbEnvironmentConvertToStringVector(pbEnvironment *envi);
pbEnvironment *pbEnvironmentConvertFromStringVector(pbVector *vec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_ENVIRONMENT, pbEnvironment, pbEnvironment);

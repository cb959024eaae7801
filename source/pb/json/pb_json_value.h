/* JSON values: one node of a JSON document (null, false, true, a number, a string, an object or an
   array). A value like pbString: editors take the caller's variable and copy a shared value first.
   Null, false and true are shared instances. Object members are kept in name order. Values have
   no compare or text function of their own: they compare by identity. */
#pragma once

#include "pb/json/pb_json_type.h"
#include "pb/json/pb_json_validate.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbVector pbVector;
typedef struct pbLocation pbLocation;
typedef struct pbJsonValue pbJsonValue;

/* Type, creation and scalars. */
PB_INT pbJsonValueType(pbJsonValue *val);
PB_BOOL pbJsonValueIsNull(pbJsonValue *val);
PB_BOOL pbJsonValueIsFalse(pbJsonValue *val);
PB_BOOL pbJsonValueIsTrue(pbJsonValue *val);
PB_BOOL pbJsonValueIsBool(pbJsonValue *val);
PB_BOOL pbJsonValueIsNumber(pbJsonValue *val);
PB_BOOL pbJsonValueIsString(pbJsonValue *val);
PB_BOOL pbJsonValueIsObject(pbJsonValue *val);
PB_BOOL pbJsonValueIsArray(pbJsonValue *val);

pbJsonValue *pbJsonValueCreateNull(void);
pbJsonValue *pbJsonValueCreateFalse(void);
pbJsonValue *pbJsonValueCreateTrue(void);
pbJsonValue *pbJsonValueCreateBool(PB_BOOL value);
void pbJsonValueSetNull(pbJsonValue **val);
void pbJsonValueSetFalse(pbJsonValue **val);
void pbJsonValueSetTrue(pbJsonValue **val);
void pbJsonValueSetBool(pbJsonValue **val, PB_BOOL value);
PB_BOOL pbJsonValueBool(pbJsonValue *val);

pbJsonValue *pbJsonValueCreateNumber(pbString *jsonNumber);
void pbJsonValueSetNumber(pbJsonValue **val, pbString *jsonNumber);
pbString *pbJsonValueNumber(pbJsonValue *val);
pbJsonValue *pbJsonValueCreateInt(PB_INT value);
void pbJsonValueSetInt(pbJsonValue **val, PB_INT value);
PB_BOOL pbJsonValueIsInt(pbJsonValue *val);
PB_INT pbJsonValueInt(pbJsonValue *val);
pbJsonValue *pbJsonValueCreateReal(PB_REAL value);
void pbJsonValueSetReal(pbJsonValue **val, PB_REAL value);
PB_BOOL pbJsonValueIsReal(pbJsonValue *val);
PB_REAL pbJsonValueReal(pbJsonValue *val);

pbJsonValue *pbJsonValueCreateString(pbString *jsonString);
void pbJsonValueSetString(pbJsonValue **val, pbString *jsonString);
pbString *pbJsonValueString(pbJsonValue *val);

pbJsonValue *pbJsonValueCreateObject(void);
void pbJsonValueSetObject(pbJsonValue **val);
pbJsonValue *pbJsonValueCreateArray(void);
void pbJsonValueSetArray(pbJsonValue **val);
pbJsonValue *pbJsonValueCreateFrom(pbJsonValue *val);

/* Objects: members in name order. */
PB_INT pbJsonValueObjectMembersLength(pbJsonValue *val);
pbDict *pbJsonValueObjectMembersDict(pbJsonValue *val);
pbString *pbJsonValueObjectMemberNameAt(pbJsonValue *val, PB_INT idx);
pbJsonValue *pbJsonValueObjectMemberValueAt(pbJsonValue *val, PB_INT idx);
void pbJsonValueObjectSetMemberValueAt(pbJsonValue **val, PB_INT idx, pbJsonValue *memberValue);
pbJsonValue *pbJsonValueObjectMember(pbJsonValue *val, pbString *memberName);
PB_BOOL pbJsonValueObjectHasMember(pbJsonValue *val, pbString *memberName);
void pbJsonValueObjectSetMember(pbJsonValue **val, pbString *memberName, pbJsonValue *memberValue);
void pbJsonValueObjectSetMembersDict(pbJsonValue **val, pbDict *dict);
void pbJsonValueObjectDelMember(pbJsonValue **val, pbString *memberName);

/* Arrays. */
PB_INT pbJsonValueArrayLength(pbJsonValue *val);
pbVector *pbJsonValueArrayVector(pbJsonValue *val);
void pbJsonValueArraySetVector(pbJsonValue **val, pbVector *vec);
pbJsonValue *pbJsonValueArrayAt(pbJsonValue *val, PB_INT idx);
void pbJsonValueArraySetAt(pbJsonValue **val, PB_INT idx, pbJsonValue *item);
void pbJsonValueArrayDelAt(pbJsonValue **val, PB_INT idx);
void pbJsonValueArrayPrepend(pbJsonValue **val, pbJsonValue *item);
void pbJsonValueArrayAppend(pbJsonValue **val, pbJsonValue *item);
void pbJsonValueArrayInsert(pbJsonValue **val, PB_INT idx, pbJsonValue *item);

/* Location. */
pbLocation *pbJsonValueLocation(pbJsonValue *val);
PB_BOOL pbJsonValueHasLocation(pbJsonValue *val);
void pbJsonValueSetLocation(pbJsonValue **val, pbLocation *location);
void pbJsonValueDelLocation(pbJsonValue **val);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_JSON_VALUE, pbJsonValue, pbJsonValue);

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
typedef struct pb___JsonValueBlocks pb___JsonValueBlocks;
typedef struct pb___DictPair pb___DictPair;

typedef struct pbJsonValue {
    pbObj obj;
    int32_t type;
    uint8_t valueIsInt;  /* NUMBER: the text reads wholly as a 64-bit integer, held in integer */
    uint8_t valueIsReal; /* NUMBER: the text reads wholly as a real, in real unless valueIsInt */
    uint8_t shortLength; /* NUMBER: a text of up to 16 characters, kept in shortNumber as ASCII */
    uint8_t inBlock;     /* made in memory from a pb___JsonValueBlocks: the shift of its block's size */
    pbLocation *location;
    union {
        PB_INT integer;
        PB_REAL real;
    };
    /* A value of many is small enough for the allocator's fast bins: the fields of the types
       share their space. A number's text is shortNumber, else number, else (neither set) the
       decimal of its integer. A decoded string's text lies after the value (stringChars, integer
       code points) until string is first asked for; so do a decoded object's members (ownPairs)
       and a decoded array's items (ownItems) until members or items is asked for or the value is
       changed. */
    union {
        struct {
            union {
                pbString *number;       /* NUMBER */
                PB_CHAR *stringChars;   /* STRING */
                pb___DictPair *ownPairs; /* OBJECT, decoded: name order, integer of them */
                pbObj **ownItems;        /* ARRAY, decoded: integer of them */
            };
            union {
                pbString *string; /* STRING */
                pbDict *members;  /* OBJECT: name (pbString) -> value (pbJsonValue) */
                pbVector *items;  /* ARRAY */
            };
        };
        char shortNumber[16];
    };
} pbJsonValue;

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

/* For the decoder and the store conversion, made in memory from blocks when it is not null: a
   number from valid number characters; an object over a member table the caller hands over (names
   sorted and unique, values JSON values); an array over an item list the caller hands over. The
   ...Pairs and ...Items forms take over the references of the members or items, kept after the
   value. */
pbJsonValue *pb___JsonValueCreateNumberChars(pb___JsonValueBlocks *blocks, const PB_CHAR *chs, PB_INT length);
/* The same from the number's ASCII bytes. */
pbJsonValue *pb___JsonValueCreateNumberBytes(pb___JsonValueBlocks *blocks, const uint8_t *bytes, PB_INT length);
/* A string value holding a copy of chs (valid code points); its pbString is made when asked for. */
pbJsonValue *pb___JsonValueCreateStringChars(pb___JsonValueBlocks *blocks, const PB_CHAR *chs, PB_INT length);
/* A string value's text without making its pbString: the code points, their count in *length. */
const PB_CHAR *pb___JsonValueStringChars(pbJsonValue *val, PB_INT *length);
pbJsonValue *pb___JsonValueCreateObjectUse(pbDict *members);
pbJsonValue *pb___JsonValueCreateArrayUse(pbVector *items);
pbJsonValue *pb___JsonValueCreateObjectPairs(pb___JsonValueBlocks *blocks, const pb___DictPair *pairs, PB_INT length);
pbJsonValue *pb___JsonValueCreateArrayItems(pb___JsonValueBlocks *blocks, pbObj *const *items, PB_INT length);
/* An object's members in name order or an array's items, borrowed, their count in *length. */
const pb___DictPair *pb___JsonValueObjectPairs(pbJsonValue *val, PB_INT *length);
pbObj *const *pb___JsonValueArrayItems(pbJsonValue *val, PB_INT *length);
/* The number text: the held string, or one made from the short text or the integer. */
pbString *pb___JsonValueNumberText(pbJsonValue *val);
/* The number text as ASCII into ascii (32 bytes), its length; -1 when it is a held string. */
PB_INT pb___JsonValueNumberAscii(pbJsonValue *val, char *ascii);
/* The integer and real readings of valid number characters. */
void pb___JsonValueNumberReadings(const PB_CHAR *chs, PB_INT length, PB_BOOL *isInt, PB_INT *integer,
                                  PB_BOOL *isReal, PB_REAL *real);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_JSON_VALUE, pbJsonValue, pbJsonValue)

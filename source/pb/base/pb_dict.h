/* Dictionaries: key objects mapped to value objects, the pairs kept sorted by key in one array
   (32 pairs inside the object), a value with copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbIdentifier pbIdentifier;

typedef struct pb___DictPair {
    pbObj *key;
    pbObj *val;
} pb___DictPair;

struct pbDict {
    pbObj obj;
    PB_INT alloc;
    PB_INT length;
    pb___DictPair *items;
    /* Beside a heap array whose keys are all strings or all boxed integers (prefixSort): per pair
       an order-keeping prefix of its key, so a lookup bisects without visiting the key objects, and
       what decides between equal prefixes (a string's length when they hold all of it); null
       otherwise. */
    uint64_t *prefixes;
    uint8_t *prefixLengths;
    pbSort *prefixSort;
    pb___DictPair inlineItems[32];
};

/* Creation and whole-dictionary operations. */
pbDict *pbDictCreate(void);
pbDict *pbDictCreateFrom(pbDict *src);
pbDict *pbDictCreateWithKeysAndValues(pbVector *keysVector, pbVector *valuesVector);
void pbDictClear(pbDict **dict);
PB_INT pbDictLength(pbDict *dict);
pbVector *pbDictKeysVector(pbDict *dict);
pbVector *pbDictValuesVector(pbDict *dict);

/* Access by index (ascending key order). */
pbObj *pbDictKeyAt(pbDict *dict, PB_INT idx);
pbObj *pbDictValueAt(pbDict *dict, PB_INT idx);
void pbDictSetValueAt(pbDict **dict, PB_INT idx, pbObj *value);
void pbDictDelAt(pbDict **dict, PB_INT idx);
void pbDictDelValue(pbDict **dict, pbObj *value, PB_BOOL byCompare);

/* Access by key. */
void pbDictSetObjKey(pbDict **dict, pbObj *key, pbObj *value);
pbObj *pbDictObjKey(pbDict *dict, pbObj *key);
PB_BOOL pbDictHasObjKey(pbDict *dict, pbObj *key);
PB_INT pbDictIndexOfObjKey(pbDict *dict, pbObj *key);
void pbDictDelObjKey(pbDict **dict, pbObj *key);

/* Typed keys: the key is boxed (or made a string) for the call. */
pbObj *pbDictNullKey(pbDict *dict);
PB_BOOL pbDictHasNullKey(pbDict *dict);
void pbDictSetNullKey(pbDict **dict, pbObj *value);
void pbDictDelNullKey(pbDict **dict);
PB_INT pbDictIndexOfNullKey(pbDict *dict);

pbObj *pbDictBoolKey(pbDict *dict, PB_BOOL key);
PB_BOOL pbDictHasBoolKey(pbDict *dict, PB_BOOL key);
void pbDictSetBoolKey(pbDict **dict, PB_BOOL key, pbObj *value);
void pbDictDelBoolKey(pbDict **dict, PB_BOOL key);
PB_INT pbDictIndexOfBoolKey(pbDict *dict, PB_BOOL key);

pbObj *pbDictIntKey(pbDict *dict, PB_INT key);
PB_BOOL pbDictHasIntKey(pbDict *dict, PB_INT key);
void pbDictSetIntKey(pbDict **dict, PB_INT key, pbObj *value);
void pbDictDelIntKey(pbDict **dict, PB_INT key);
PB_INT pbDictIndexOfIntKey(pbDict *dict, PB_INT key);

pbObj *pbDictRealKey(pbDict *dict, PB_REAL key);
PB_BOOL pbDictHasRealKey(pbDict *dict, PB_REAL key);
void pbDictSetRealKey(pbDict **dict, PB_REAL key, pbObj *value);
void pbDictDelRealKey(pbDict **dict, PB_REAL key);
PB_INT pbDictIndexOfRealKey(pbDict *dict, PB_REAL key);

pbObj *pbDictSortKey(pbDict *dict, pbSort *key);
PB_BOOL pbDictHasSortKey(pbDict *dict, pbSort *key);
void pbDictSetSortKey(pbDict **dict, pbSort *key, pbObj *value);
void pbDictDelSortKey(pbDict **dict, pbSort *key);
PB_INT pbDictIndexOfSortKey(pbDict *dict, pbSort *key);

pbObj *pbDictIdentifierKey(pbDict *dict, pbIdentifier *key);
PB_BOOL pbDictHasIdentifierKey(pbDict *dict, pbIdentifier *key);
void pbDictSetIdentifierKey(pbDict **dict, pbIdentifier *key, pbObj *value);
void pbDictDelIdentifierKey(pbDict **dict, pbIdentifier *key);
PB_INT pbDictIndexOfIdentifierKey(pbDict *dict, pbIdentifier *key);

pbObj *pbDictStringKey(pbDict *dict, pbString *key);
PB_BOOL pbDictHasStringKey(pbDict *dict, pbString *key);
void pbDictSetStringKey(pbDict **dict, pbString *key, pbObj *value);
void pbDictDelStringKey(pbDict **dict, pbString *key);
PB_INT pbDictIndexOfStringKey(pbDict *dict, pbString *key);

pbObj *pbDictStringKeyCstr(pbDict *dict, const char *key, PB_INT keyLength);
PB_BOOL pbDictHasStringKeyCstr(pbDict *dict, const char *key, PB_INT keyLength);
void pbDictSetStringKeyCstr(pbDict **dict, const char *key, PB_INT keyLength, pbObj *value);
void pbDictDelStringKeyCstr(pbDict **dict, const char *key, PB_INT keyLength);
PB_INT pbDictIndexOfStringKeyCstr(pbDict *dict, const char *key, PB_INT keyLength);

pbObj *pbDictStringKeyWcstr(pbDict *dict, const PB_CHAR *key, PB_INT keyLength);
PB_BOOL pbDictHasStringKeyWcstr(pbDict *dict, const PB_CHAR *key, PB_INT keyLength);
void pbDictSetStringKeyWcstr(pbDict **dict, const PB_CHAR *key, PB_INT keyLength, pbObj *value);
void pbDictDelStringKeyWcstr(pbDict **dict, const PB_CHAR *key, PB_INT keyLength);
PB_INT pbDictIndexOfStringKeyWcstr(pbDict *dict, const PB_CHAR *key, PB_INT keyLength);

/* Set operations. */
void pbDictInclude(pbDict **dest, pbDict *src, PB_BOOL overwrite);
void pbDictExclude(pbDict **dest, pbDict *src);
void pbDictIntersect(pbDict **dest, pbDict *src, PB_BOOL takeSrcValues);
PB_BOOL pbDictDisjoint(pbDict *dictA, pbDict *dictB);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_DICT, pbDict, pbDict);

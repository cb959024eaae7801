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
    pb___DictPair inlineItems[32];
};

/* Creation and whole-dictionary operations. */
pbDict *pbDictCreate(void);
pbDict *pbDictCreateFrom(pbDict *src);
pbDict *pbDictCreateWithKeysAndValues(pbVector *keysVector, pbVector *valuesVector);
void pbDictClear(pbDict **dict);
void pb___DictClear(pbDict **dict);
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

/* Set operations. */
void pbDictInclude(pbDict **dest, pbDict *src, PB_BOOL overwrite);
void pbDictExclude(pbDict **dest, pbDict *src);
void pbDictIntersect(pbDict **dest, pbDict *src, PB_BOOL takeSrcValues);
PB_BOOL pbDictDisjoint(pbDict *dictA, pbDict *dictB);

void pb___DictStartup(void);
void pb___DictShutdown(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_DICT, pbDict, pbDict)

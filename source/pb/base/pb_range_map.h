/* Range maps: disjoint inclusive ranges of 64-bit keys, each mapped to an object, kept in key order
   in one array; a value with copy on write that can merge equal neighbours by itself. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbRangeMap pbRangeMap;

typedef struct pb___RangeMapEntry {
    PB_INT startingKey;
    PB_INT endingKey;
    pbObj *obj;
} pb___RangeMapEntry;

pbRangeMap *pbRangeMapCreate(void);
pbRangeMap *pbRangeMapCreateAutoCollapsing(void);
pbRangeMap *pbRangeMapCreateFrom(pbRangeMap *src);
void pbRangeMapClear(pbRangeMap **map);

PB_BOOL pbRangeMapAutoCollapse(pbRangeMap *map);
void pbRangeMapSetAutoCollapse(pbRangeMap **map, PB_BOOL autoCollapse);
void pbRangeMapCollapse(pbRangeMap **map);

PB_INT pbRangeMapLength(pbRangeMap *map);
PB_INT pbRangeMapStartingKeyAt(pbRangeMap *map, PB_INT idx);
PB_INT pbRangeMapEndingKeyAt(pbRangeMap *map, PB_INT idx);
pbObj *pbRangeMapObjAt(pbRangeMap *map, PB_INT idx);

void pbRangeMapSetRangeKey(pbRangeMap **map, PB_INT startingKey, PB_INT endingKey, pbObj *obj);
void pbRangeMapSetIntKey(pbRangeMap **map, PB_INT key, pbObj *obj);
void pbRangeMapDelRangeKey(pbRangeMap **map, PB_INT startingKey, PB_INT endingKey);
void pbRangeMapDelIntKey(pbRangeMap **map, PB_INT key);

pbObj *pbRangeMapIntKey(pbRangeMap *map, PB_INT key);
PB_BOOL pbRangeMapHasIntKey(pbRangeMap *map, PB_INT key);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_RANGE_MAP, pbRangeMap, pbRangeMap);

/* Priority maps: distinct objects, each with a 64-bit priority, in ascending (priority, object)
   order; a value with copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

/* Lets callers keep objects sorted by priority and reach them by position, by object or from
   either end. Calls that change a map take the address of its pointer, because copy on write may
   put another object there; calls that only read take the map itself. Positions count from 0 at
   the lowest priority and shift as entries come and go. */
PB_EXTERN_C_BEGIN

typedef struct pbPriorityMap pbPriorityMap;
typedef struct pbDict pbDict;

pbPriorityMap *pbPriorityMapCreate(void);
pbPriorityMap *pbPriorityMapCreateFrom(pbPriorityMap *map);
void pbPriorityMapClear(pbPriorityMap **map);

PB_INT pbPriorityMapLength(pbPriorityMap *map);
PB_INT pbPriorityMapPriorityAt(pbPriorityMap *map, PB_INT idx);
pbObj *pbPriorityMapValueAt(pbPriorityMap *map, PB_INT idx);
pbVector *pbPriorityMapValuesVector(pbPriorityMap *map);

void pbPriorityMapSet(pbPriorityMap **map, PB_INT priority, pbObj *obj);
void pbPriorityMapDel(pbPriorityMap **map, pbObj *obj);
void pbPriorityMapDelAt(pbPriorityMap **map, PB_INT idx);

PB_BOOL pbPriorityMapHas(pbPriorityMap *map, pbObj *obj);
PB_INT pbPriorityMapIndexOf(pbPriorityMap *map, pbObj *obj);

pbObj *pbPriorityMapLowest(pbPriorityMap *map, PB_INT *priority);
pbObj *pbPriorityMapHighest(pbPriorityMap *map, PB_INT *priority);
pbObj *pbPriorityMapLower(pbPriorityMap *map, pbObj *obj, PB_INT *priority);
pbObj *pbPriorityMapHigher(pbPriorityMap *map, pbObj *obj, PB_INT *priority);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PRIORITY_MAP, pbPriorityMap, pbPriorityMap);

/* Status item sets: a copy-on-write value from camel-case item names to items, in name order.
   Every operation that takes a name aborts unless it is a camel-case name (one "___" allowed). */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct csStatusItem csStatusItem;
/* No typedef: the status's function csStatusItems() has the same name. */
struct csStatusItems;

csStatusItems *csStatusItemsCreate(void);
csStatusItems *csStatusItemsCreateFrom(csStatusItems *source);

PB_INT csStatusItemsLength(csStatusItems *items);
pbString *csStatusItemsNameAt(csStatusItems *items, PB_INT idx);
csStatusItem *csStatusItemsItemAt(csStatusItems *items, PB_INT idx);

csStatusItem *csStatusItemsItem(csStatusItems *items, pbString *name);
csStatusItem *csStatusItemsItemCstr(csStatusItems *items, const char *name, PB_INT length);
csStatusItem *csStatusItemsItemWcstr(csStatusItems *items, const PB_CHAR *name, PB_INT length);
PB_BOOL csStatusItemsHasItem(csStatusItems *items, pbString *name);
PB_BOOL csStatusItemsHasItemCstr(csStatusItems *items, const char *name, PB_INT length);
PB_BOOL csStatusItemsHasItemWcstr(csStatusItems *items, const PB_CHAR *name, PB_INT length);

void csStatusItemsSetItem(csStatusItems **items, pbString *name, csStatusItem *item);
void csStatusItemsDelItem(csStatusItems **items, pbString *name);

/* One member per item, named after it, holding the item's store form. */
pbStore *csStatusItemsStore(csStatusItems *items);
/* Skips members that are values, whose names are not camel case or whose item does not restore. */
csStatusItems *csStatusItemsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_STATUS_ITEMS, csStatusItems, csStatusItems);

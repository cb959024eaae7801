/* Status items: one immutable typed value (boolean, integer, string, store or buffer) with its
   store form and its trace property value. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "cs/status/cs_status_item_type.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbStore pbStore;
typedef struct trPropertyValue trPropertyValue;
typedef struct csStatusItem csStatusItem;

csStatusItem *csStatusItemCreateBool(PB_BOOL value);
csStatusItem *csStatusItemCreateInt(PB_INT value);
csStatusItem *csStatusItemCreateString(pbString *value);
csStatusItem *csStatusItemCreateStore(pbStore *value);
csStatusItem *csStatusItemCreateBuffer(pbBuffer *value);

PB_INT csStatusItemType(csStatusItem *item);
/* The bool field: false unless the type is BOOL. */
PB_BOOL csStatusItemBoolValue(csStatusItem *item);
PB_BOOL csStatusItemHasBoolValue(csStatusItem *item);
/* The int field: the smallest 64-bit value unless the type is INT. */
PB_INT csStatusItemIntValue(csStatusItem *item);
PB_BOOL csStatusItemHasIntValue(csStatusItem *item);
/* The value, retained, when the type matches; else null. */
pbString *csStatusItemStringValue(csStatusItem *item);
PB_BOOL csStatusItemHasStringValue(csStatusItem *item);
pbStore *csStatusItemStoreValue(csStatusItem *item);
PB_BOOL csStatusItemHasStoreValue(csStatusItem *item);
pbBuffer *csStatusItemBufferValue(csStatusItem *item);
PB_BOOL csStatusItemHasBufferValue(csStatusItem *item);

/* {"type": the type's name, "value": the value; a buffer as standard Base64 with padding}. */
pbStore *csStatusItemStore(csStatusItem *item);
/* The item of a store form, or null when it is not one. */
csStatusItem *csStatusItemRestore(pbStore *store);

trPropertyValue *csStatusItemToTrPropertyValue(csStatusItem *item);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_STATUS_ITEM, csStatusItem, csStatusItem);

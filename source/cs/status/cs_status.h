/* Status: the current item set of an object or module, with a one-shot update signal replaced at
   every change and an end signal. Readers take the set (an immutable value) under the region and
   read it without a lock. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "cs/status/cs_status_items.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct csStatusItem csStatusItem;
typedef struct csStatus csStatus;

/* The current item set, retained (the struct keyword: this function hides the type name). */
struct csStatusItems *csStatusItems(csStatus *stat);
void csStatusUpdateAddSignalable(csStatus *stat, pbSignalable *sigb);
void csStatusUpdateDelSignalable(csStatus *stat, pbSignalable *sigb);
PB_BOOL csStatusEnd(csStatus *stat);
void csStatusEndAddSignalable(csStatus *stat, pbSignalable *sigb);
void csStatusEndDelSignalable(csStatus *stat, pbSignalable *sigb);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_STATUS, csStatus, csStatus);

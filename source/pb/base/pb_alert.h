/* Alerts: a flag that can be set and unset again; setting it fires (and drops) the alertables
   registered while it was unset. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbAlert pbAlert;
typedef struct pbAlertable pbAlertable;

pbAlert *pbAlertCreate(void);
PB_BOOL pbAlertIsSet(pbAlert *al);
void pbAlertSet(pbAlert *al);
void pbAlertUnset(pbAlert *al);
void pbAlertAddAlertable(pbAlert *al, pbAlertable *alb);
void pbAlertDelAlertable(pbAlert *al, pbAlertable *alb);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_ALERT, pbAlert, pbAlert);

/* The module-wide options of "cs": the identifier of this system's configuration, a comment, whether
   the trace may show private configuration data, and the maintenance mode. A copy-on-write value
   that compares by identity, so installing another object always counts as a change. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbIdentifier pbIdentifier;
typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct csOptions csOptions;

/* No comment, both flags false; aborts on a null identifier. */
csOptions *csOptionsCreate(pbIdentifier *systemIdentifier);
csOptions *csOptionsCreateFrom(csOptions *source);

/* "systemIdentifier", "comment" when present, "includePrivateData", "maintenanceMode". */
pbStore *csOptionsStore(csOptions *options);
/* Null unless "systemIdentifier" holds 32 upper-case hexadecimal digits; other keys that are
   missing or not booleans keep their defaults. */
csOptions *csOptionsTryRestore(pbStore *store);

pbIdentifier *csOptionsSystemIdentifier(csOptions *options);
void csOptionsSetSystemIdentifier(csOptions **options, pbIdentifier *systemIdentifier);
pbString *csOptionsComment(csOptions *options);
PB_BOOL csOptionsHasComment(csOptions *options);
void csOptionsSetComment(csOptions **options, pbString *comment);
void csOptionsDelComment(csOptions **options);
PB_BOOL csOptionsIncludePrivateData(csOptions *options);
void csOptionsSetIncludePrivateData(csOptions **options, PB_BOOL includePrivateData);
PB_BOOL csOptionsMaintenanceMode(csOptions *options);
void csOptionsSetMaintenanceMode(csOptions **options, PB_BOOL maintenanceMode);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_OPTIONS, csOptions, csOptions);

/* Locations: where in some input a message applies, as a description, a path, a line and a
   column, each optional. Locations are values: editors copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbLocation pbLocation;
typedef struct pbPath pbPath;

pbLocation *pbLocationCreate(void);
pbLocation *pbLocationCreateWithDescription(pbString *description);
pbLocation *pbLocationCreateWithPath(pbPath *path);
pbLocation *pbLocationCreateFrom(pbLocation *source);
/* Description and path of base, line (base's line or 1) + lineOffset, the given column (-1: none). */
pbLocation *pbLocationCreateWithLineOffsetAndColumn(pbLocation *base, PB_INT lineOffset, PB_INT optionalColumn);

pbString *pbLocationDescription(pbLocation *loc);
PB_BOOL pbLocationHasDescription(pbLocation *loc);
void pbLocationSetDescription(pbLocation **loc, pbString *description);
void pbLocationDelDescription(pbLocation **loc);

pbPath *pbLocationPath(pbLocation *loc);
PB_BOOL pbLocationHasPath(pbLocation *loc);
void pbLocationSetPath(pbLocation **loc, pbPath *path);
void pbLocationDelPath(pbLocation **loc);

/* Line and column: -1 when absent, else above 0. */
PB_INT pbLocationLine(pbLocation *loc);
PB_BOOL pbLocationHasLine(pbLocation *loc);
void pbLocationSetLine(pbLocation **loc, PB_INT line);
void pbLocationDelLine(pbLocation **loc);
PB_INT pbLocationColumn(pbLocation *loc);
PB_BOOL pbLocationHasColumn(pbLocation *loc);
void pbLocationSetColumn(pbLocation **loc, PB_INT column);
void pbLocationDelColumn(pbLocation **loc);

/* False without the part (nothing changes) or when the sum would overflow (the part goes). */
PB_BOOL pbLocationIncrementLine(pbLocation **loc, PB_INT increment);
PB_BOOL pbLocationIncrementColumn(pbLocation **loc, PB_INT increment);

PB_EXTERN_C_END

/* pbLocationToString gives "description:path(line,column)" with absent parts left out. */
PB_TYPE_DECLARE(pb, PB_LOCATION, pbLocation, pbLocation);

/* The internal functions and object layout of pb_header_info.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/io/pb_header_info.h"

PB_EXTERN_C_BEGIN

/* The product identity rules the setters check. */
PB_BOOL pb___HeaderInfoProductNameOk(pbString *name);
PB_BOOL pb___HeaderInfoProductFriendlyNameOk(pbString *name);
PB_BOOL pb___HeaderInfoProductVersionOk(pbString *version);

typedef struct pbHeaderInfo {
    pbObj obj;
    pbString *productName;
    pbString *productFriendlyName;
    pbString *productVersion;
    pbTime *productBuildTime;
    pbTime *generateTime;
} pbHeaderInfo;

PB_EXTERN_C_END

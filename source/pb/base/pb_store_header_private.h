/* The object layout of pb_store_header.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_store_header.h"

PB_EXTERN_C_BEGIN

struct pbStoreHeader {
    pbObj obj;
    pbString *type;
    pb___ModuleVersion *moduleVersion;
    pbHeaderInfo *info;
    PB_INT encoding; /* -1: none */
};

PB_EXTERN_C_END

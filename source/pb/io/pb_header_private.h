/* The object layout of pb_header.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_header.h"

PB_EXTERN_C_BEGIN

struct pbHeader {
    pbObj obj;
    pbString *type;
    pb___ModuleVersion *moduleVersion;
    pbStore *store;
};

PB_EXTERN_C_END

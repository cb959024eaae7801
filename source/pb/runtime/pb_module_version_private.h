/* The object layout of pb_module_version.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_module_version.h"

PB_EXTERN_C_BEGIN

struct pb___ModuleVersion {
    pbObj obj;
    PB_INT major;
    PB_INT majorInsert;
    PB_INT minor;
    PB_INT minorInsert;
};

PB_EXTERN_C_END

/* The internal functions and object layout of pb_runtime_install_info.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_install_info.h"

PB_EXTERN_C_BEGIN

/* Every value must be valid; an invalid one aborts. */
pbRuntimeInstallInfo *pb___RuntimeInstallInfoCreate(PB_INT os, PB_INT hardware, PB_INT variant, pbString *productName,
                                                    pbString *productFriendlyName, pbString *productVersion,
                                                    pbString *productVendorName, pbString *productCopyright);

typedef struct pbRuntimeInstallInfo {
    pbObj obj;
    PB_INT os;
    PB_INT hardware;
    PB_INT variant;
    pbString *productName;
    pbString *productFriendlyName;
    pbString *productVersion;
    pbString *productVendorName;
    pbString *productCopyright;
} pbRuntimeInstallInfo;

PB_EXTERN_C_END

/* What an installed product recorded about itself in its "install-info" store file: the
   platform it was built for and its identity. Immutable; every load reads the file again. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pb___RuntimePaths pb___RuntimePaths;
typedef struct pbStore pbStore;
typedef struct pbPath pbPath;

typedef struct pbRuntimeInstallInfo pbRuntimeInstallInfo;

pbStore *pbRuntimeInstallInfoStore(pbRuntimeInstallInfo *info);
/* Null when a key is missing or invalid. */
pbRuntimeInstallInfo *pbRuntimeInstallInfoTryRestore(pbStore *store);
/* Null for a missing, unreadable or undecodable file, a header of another type or invalid content. */
pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoadFromFile(pbPath *path);
/* From "install-info" in the install directory, else the product directory. */
pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoadWithRuntimePaths(pb___RuntimePaths *paths);
pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoadForProduct(pbString *productName);
pbRuntimeInstallInfo *pbRuntimeInstallInfoTryLoad(void);

PB_INT pbRuntimeInstallInfoOs(pbRuntimeInstallInfo *info);
PB_INT pbRuntimeInstallInfoHardware(pbRuntimeInstallInfo *info);
PB_INT pbRuntimeInstallInfoVariant(pbRuntimeInstallInfo *info);
pbString *pbRuntimeInstallInfoProductName(pbRuntimeInstallInfo *info);
pbString *pbRuntimeInstallInfoProductFriendlyName(pbRuntimeInstallInfo *info);
pbString *pbRuntimeInstallInfoProductVersion(pbRuntimeInstallInfo *info);
pbString *pbRuntimeInstallInfoProductVendorName(pbRuntimeInstallInfo *info);
pbString *pbRuntimeInstallInfoProductCopyright(pbRuntimeInstallInfo *info);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_RUNTIME_INSTALL_INFO, pbRuntimeInstallInfo, pbRuntimeInstallInfo);

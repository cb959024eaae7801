/* The internal functions of pb_runtime_platform.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_platform.h"

PB_EXTERN_C_BEGIN

/* The captured objects, retained; asking before start-up aborts. */
pbEnvironment *pb___RuntimePlatformEnvironment(void);
pb___RuntimePaths *pb___RuntimePlatformPaths(void);

/* The directories of a product for the given runtime flags; those of the running product's data
   are created when missing. */
pb___RuntimePaths *pb___RuntimePlatformPathsForProduct(PB_INT flags, pbString *productName);

/* The module object of libzentrelad-<name>.so, or null. The library stays open. */
pb___Module *pb___RuntimePlatformLoadModule(pbString *moduleName);

PB_EXTERN_C_END

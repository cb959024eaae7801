/* Module versions: major#insert.minor#insert, used for module and file-format versions. */
#pragma once

#include "pb/runtime/pb_sort.h"

/* Declares the version object, made either from numbers that must already be in range or from
   text, where a malformed or out-of-range version gives null instead. */
PB_EXTERN_C_BEGIN

typedef struct pb___ModuleVersion pb___ModuleVersion;

pb___ModuleVersion *pbModuleVersionCreate(PB_INT major, PB_INT majorInsert, PB_INT minor, PB_INT minorInsert);
pb___ModuleVersion *pbModuleVersionTryCreateFromString(pbString *pbs);
pb___ModuleVersion *pbModuleVersionTryCreateFromCstr(const char *text, PB_INT length);
/* A length of -1 reads up to the terminating zero. */
pb___ModuleVersion *pbModuleVersionTryCreateFromWcstr(const PB_CHAR *text, PB_INT length);
PB_INT pbModuleVersionMajor(pb___ModuleVersion *ver);
PB_INT pbModuleVersionMajorInsert(pb___ModuleVersion *ver);
PB_INT pbModuleVersionMinor(pb___ModuleVersion *ver);
PB_INT pbModuleVersionMinorInsert(pb___ModuleVersion *ver);
/* Leaves the minor half out: 2#5.1 and 2#5.7 both give 2005. */
PB_INT pbModuleVersionCompatibility(pb___ModuleVersion *ver);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_MODULE_VERSION, pbModuleVersion, pb___ModuleVersion);

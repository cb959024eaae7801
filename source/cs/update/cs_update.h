/* Update documents: the configuration store that migrations bring up to date, with typed access to
   the stored version of each module and the entry of each configured object. A copy-on-write
   value without compare or text. */
#pragma once

#include "cs/update/cs_update_objects.h"

PB_EXTERN_C_BEGIN

typedef struct pb___Module pb___Module;
typedef struct pb___ModuleVersion pb___ModuleVersion;
typedef struct csUpdate csUpdate;

csUpdate *csUpdateCreate(pbStore *store);
csUpdate *csUpdateCreateFrom(csUpdate *source);
pbStore *csUpdateCurrent(csUpdate *update);
void csUpdateSetCurrent(csUpdate **update, pbStore *store);

/* "modules".<name>."version" parsed, or null. The ByName forms abort unless pbModuleNameOk. */
pb___ModuleVersion *csUpdateModuleVersionByName(csUpdate *update, pbString *moduleName);
pb___ModuleVersion *csUpdateModuleVersion(csUpdate *update, pb___Module *module);
void csUpdateSetModuleVersionByName(csUpdate **update, pbString *moduleName, pb___ModuleVersion *version);
void csUpdateSetModuleVersion(csUpdate **update, pb___Module *module, pb___ModuleVersion *version);
/* Deletes the version; a module sub-store and "modules" left empty go too. */
void csUpdateDelModuleVersionByName(csUpdate **update, pbString *moduleName);
void csUpdateDelModuleVersion(csUpdate **update, pb___Module *module);

/* "objects".<name> read, or null. Object names abort unless csObjectRecordNameOk. */
struct csUpdateObject *csUpdateObject(csUpdate *update, pbString *objectName);
void csUpdateSetObject(csUpdate **update, pbString *objectName, struct csUpdateObject *object);
/* "objects" left empty goes too. */
void csUpdateDelObject(csUpdate **update, pbString *objectName);

/* Every entry that reads under a valid name; by sort, those whose real sort has that name. */
struct csUpdateObjects *csUpdateObjects(csUpdate *update);
struct csUpdateObjects *csUpdateObjectsBySortName(csUpdate *update, pbString *sortName);
struct csUpdateObjects *csUpdateObjectsBySort(csUpdate *update, pbSort *sort);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_UPDATE, csUpdate, csUpdate);

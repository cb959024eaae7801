/* Module backends: up to four functions and a closure that a module files under its name for its
   module-wide configuration, information and status. The registration lives exactly as long as the
   backend object; the operations by module look the record up and call its function outside every
   lock, so a call that found a record completes even when its backend is freed meanwhile. */
#pragma once

#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct pbVector pbVector;
typedef struct csStatus csStatus;
typedef struct csModuleBackend csModuleBackend;
typedef struct cs___ModuleRecord cs___ModuleRecord;

/* Each called with the closure first; booleans come as 0 or 1. */
typedef pbStore *(*csModuleConfigFunc)(pbObj *closure, PB_BOOL full, PB_BOOL includePrivateData);
typedef void (*csModuleSetConfigFunc)(pbObj *closure, pbStore *config);
typedef pbStore *(*csModuleInfoFunc)(pbObj *closure);
typedef csStatus *(*csModuleStatusFunc)(pbObj *closure);

/* Every function and the closure may be null; aborts when the module is null or already has one. */
csModuleBackend *csModuleBackendCreate(pb___Module *module, csModuleConfigFunc configFunc,
                                       csModuleSetConfigFunc setConfigFunc, csModuleInfoFunc infoFunc,
                                       csModuleStatusFunc statusFunc, pbObj *closure);

/* By module name (aborts unless pbModuleNameOk) or module: a new store (empty without a backend,
   a function or its result), nothing done, a new store, the status or null. */
pbStore *csModuleConfigByModuleName(pbString *moduleName, PB_BOOL full, PB_BOOL includePrivateData);
pbStore *csModuleConfigByModule(pb___Module *module, PB_BOOL full, PB_BOOL includePrivateData);
void csModuleSetConfigByModuleName(pbString *moduleName, pbStore *config);
void csModuleSetConfigByModule(pb___Module *module, pbStore *config);
pbStore *csModuleInfoByModuleName(pbString *moduleName);
pbStore *csModuleInfoByModule(pb___Module *module);
csStatus *csModuleStatusByModuleName(pbString *moduleName);
csStatus *csModuleStatusByModule(pb___Module *module);

PB_BOOL csModuleTableHasModuleName(pbString *moduleName);
PB_BOOL csModuleTableHasModule(pb___Module *module);
/* The registered modules, their names, in order of name. */
pbVector *csModuleTableModulesVector(void);
pbVector *csModuleTableModuleNamesVector(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_MODULE_BACKEND, csModuleBackend, csModuleBackend);
PB_TYPE_DECLARE(cs, CS___MODULE_RECORD, cs___ModuleRecord, cs___ModuleRecord);

/* The internal functions of cs_module_backend.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/module/cs_module_backend.h"

PB_EXTERN_C_BEGIN

/* The record, retained, or null. */
cs___ModuleRecord *cs___ModuleTableRecordByModuleName(pbString *moduleName);
cs___ModuleRecord *cs___ModuleTableRecordByModule(pb___Module *module);
PB___HIDDEN void cs___ModuleTableAddRecord(cs___ModuleRecord *rec);
PB___HIDDEN void cs___ModuleTableDelRecord(cs___ModuleRecord *rec);

/* The record: immutable; each operation calls its function when set, else gives null. */
cs___ModuleRecord *cs___ModuleRecordCreate(pb___Module *module, csModuleConfigFunc configFunc,
                                           csModuleSetConfigFunc setConfigFunc, csModuleInfoFunc infoFunc,
                                           csModuleStatusFunc statusFunc, pbObj *closure);
pb___Module *cs___ModuleRecordModule(cs___ModuleRecord *rec);
pbStore *cs___ModuleRecordConfig(cs___ModuleRecord *rec, PB_BOOL full, PB_BOOL includePrivateData);
void cs___ModuleRecordSetConfig(cs___ModuleRecord *rec, pbStore *config);
pbStore *cs___ModuleRecordInfo(cs___ModuleRecord *rec);
csStatus *cs___ModuleRecordStatus(cs___ModuleRecord *rec);

PB_EXTERN_C_END

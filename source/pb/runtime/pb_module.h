/* Module objects and module records: how the runtime finds, checks and drives a library. */
#pragma once

#include "pb/runtime/pb_sort.h"

/* Declares the static record and module object that a library exports, and the functions that work
   on them. PB_MODULE_DEFINE fills both: the record carries the product and module texts, and the
   object points to it and holds the hooks. The sort fields start empty and change at run time, as
   the object counting in pb_obj.cpp sees objects made and freed. */
PB_EXTERN_C_BEGIN

typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;

#define PB___MODULE_RECORD_LAYOUT_VERSION 2

/* PB_MODULE_DEFINE fills this by position, so a field moved here must move in the macro too. */
typedef struct pb___ModuleRecord {
    uint64_t layoutVersion;
    const char *productName;
    const char *productFriendlyName;
    PB_INT productVersionMajor;
    PB_INT productVersionMinor;
    PB_INT productVersionRelease;
    const char *productBuildTime;
    const char *productVendorName;
    const char *productCopyright;
    const char *name;
    const char *description;
    const char *version;
    const char *deps;
    const char *exts;
} pb___ModuleRecord;

typedef PB_BOOL (*pb___ModuleStartupFunc)(void);
typedef void (*pb___ModuleHookFunc)(void);
typedef PB_BOOL (*pb___ModulePersonalityFunc)(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal);

/* Also filled by position; a hook that the definition leaves out is null. */
struct pb___Module {
    pbObj obj;
    const pb___ModuleRecord *moduleRecord;
    pb___ModuleStartupFunc startupFunc;
    pb___ModuleHookFunc haltFunc;
    pb___ModuleHookFunc shutdownFunc;
    pb___ModuleHookFunc shutdownWaitFunc;
    pb___ModulePersonalityFunc personalityFunc;
    /* With the object database on, this counts the sorts in the list below. Without it, the list
       stays empty and only sorts without a count slot are counted here;
       pb___ModuleSortsWithObjects adds the others. */
    PB_INT sortsCount;
    pbSort *sortsFirst;
    pbSort *sortsLast;
};

extern pb___Module pb___module;
extern const pb___ModuleRecord pb___module_record;
extern const char *const pb___module_version_string;
extern pbSort pb___sort_PB_MODULE;

PB_BOOL pbModuleNameOk(pbString *name);
pbString *pbModuleName(pb___Module *module);
pbString *pbModuleDescription(pb___Module *module);
pb___ModuleVersion *pbModuleVersion(pb___Module *module);
pbVector *pbModuleDependenciesModuleNamesVector(pb___Module *module);
pbVector *pbModuleExtensionsModuleNamesVector(pb___Module *module);
PB_BOOL pbModuleHasDependency(pb___Module *module, pbString *name);
PB_BOOL pbModuleHasExtension(pb___Module *module, pbString *name);
PB_BOOL pbModuleHasPersonality(pb___Module *module);
PB_BOOL pbModuleRunPersonality(pb___Module *module, pbVector *argv, pbMessageSink *out, pbSignal *abortSignal);
pbVector *pbModuleSnapshotSorts(pb___Module *module);
pbVector *pbModuleSnapshotObjects(pb___Module *module);

/* pb's own module object. */
pb___Module *pbModule(void);

PB_EXTERN_C_END

PB_OBJ_FAMILY_DECLARE(pbModule, pb___Module);

/* Runtime start-up and shutdown: the frame around every component and module. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct pbVector pbVector;
typedef struct pbEnvironment pbEnvironment;
typedef struct pb___RuntimePaths pb___RuntimePaths;
typedef struct pb___Module pb___Module;

/* Receives one line of output as code points. */
typedef void (*pbRuntimePrintFunc)(const PB_CHAR *chars, PB_INT length);

void pbRuntimeStartup(PB_INT flags, PB_INT optionalUnloadModuleTimeout, pbRuntimePrintFunc printFunc,
                      const char *applicationIdentifier, const char *applicationFriendlyName,
                      const char *applicationVersion);
void pbRuntimeShutdown(void);

/* Loading modules by name from their libraries, dependencies first and extensions after; a module
   already registered is not loaded again. False when a module cannot be loaded or registered
   (modules loaded before the failure stay loaded). */
PB_BOOL pbRuntimeTryLoadModule(pbString *moduleName);
PB_BOOL pbRuntimeTryLoadModulesVector(pbVector *moduleNames);
/* Names separated by single blanks. */
PB_BOOL pbRuntimeTryLoadModules(pbString *moduleNames);
PB_BOOL pbRuntimeTryLoadModulesCstr(const char *moduleNames, PB_INT moduleNamesLength);
PB_BOOL pbRuntimeTryLoadModulesWcstr(const PB_CHAR *moduleNames, PB_INT moduleNamesLength);
/* Registers a module that is already in memory as if it had been loaded. */
PB_BOOL pbRuntimeTryRegisterModule(pb___Module *module);
/* Halts, shuts down and unregisters every module but pb, newest first. */
void pbRuntimeUnloadAllModules(void);

/* The loaded module of that name (retained) or null; the loaded modules in registration order. */
pb___Module *pbRuntimeModule(pbString *moduleName);
pbVector *pbRuntimeModulesVector(void);

/* Null without the object database: the module snapshots of every loaded module, in order. */
pbVector *pbRuntimeSnapshotSorts(void);
pbVector *pbRuntimeSnapshotObjects(void);

/* The process environment and the product's directories captured at start-up (retained). */
pbEnvironment *pbRuntimeEnvironment(void);
pb___RuntimePaths *pbRuntimePaths(void);

PB_EXTERN_C_END

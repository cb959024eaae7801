/* Runtime start-up and shutdown: the runtime's components start and stop by their list in
   pb_private.h, then the module registry. */
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_private.h"

#include <time.h>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_environment.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_stack_trace.h"
#include "pb/base/pb_stack_trace_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_private.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_flags_private.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_platform.h"
#include "pb/runtime/pb_runtime_platform_private.h"
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_private.h"
#include "pb/runtime/pb_runtime_snapshot_private.h"
#include "pb/runtime/pb_runtime_validate.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_timestamp.h"

namespace {

// The list macro applies this to its name and phase pairs, so a component is added in the list and
// not here.
#define PB___RUNTIME_COMPONENT(name, phase) PB_COMPONENT(pb, name, phase)
// constinit makes the compiler reject a table that needs run-time initialisation, so the table is
// ready before any constructor of a static object runs.
constinit const pb::Component components[] = {PB___RUNTIME_COMPONENTS(PB___RUNTIME_COMPONENT)};
using Components = pb::Components<components>;

// Milliseconds waitForObjects grants each module; pbRuntimeStartup sets it anew.
PB_INT unloadModuleTimeout = 60000;

// Called by pbRuntimeStartup with the application's names, and by pbRuntimeShutdown with three
// nulls for the short restart around the final report.
void startComponents(const char *identifier, const char *friendlyName, const char *version)
{
    // Stored before the components start, so that it is in place for their start functions.
    pb___RuntimeVersionSetApplication(identifier, friendlyName, version);
    (void)Components::startup();
}

/* The module registry. The load monitor serialises loading, registering and unloading and is held
   while module hooks run; the loaded-modules monitor guards the dictionary and the vector for
   readers. */
pbMonitor *loadMonitor = nullptr;
// Where both monitors are held, the load monitor was entered first. This one is not held across a
// hook or a library load, so readers do not wait for those.
pbMonitor *loadedModulesMonitor = nullptr;
pbDict *loadedModulesDict = nullptr;      // name -> module
pbVector *loadedModulesVector = nullptr;  // registration order; pb first
pbDict *loadingDict = nullptr;            // names whose libraries are being loaded now
// Index in loadedModulesVector of the first module whose extensions have not been handled yet.
PB_INT extensionsIndex = 0;

bool flag(PB_INT f) { return (pbRuntimeFlags() & f) != 0; }

// Enters the loaded-modules monitor itself. The answer stays true afterwards only if the caller
// holds the load monitor, under which modules come and go.
bool isRegistered(pbString *name)
{
    pb::MonitorGuard guard(loadedModulesMonitor);
    return pbDictHasStringKey(loadedModulesDict, name);
}

// Declared ahead because the two functions call each other: registering loads missing
// dependencies, and loading registers.
bool pb___RuntimeTryLoadModule(pbString *moduleName);

// Checks the record, loads missing dependencies, runs the startup hook and only then enters the
// module, so a module stands behind its dependencies in the vector and unloading from the end
// stops dependents first. The caller holds the load monitor. Returns false when a dependency or
// the hook fails; dependencies loaded by then stay registered.
bool pb___RuntimeTryRegisterModule(pb___Module *module, bool loadedFromLibrary)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord);
    PB_ASSERT(module->moduleRecord->name);
    PB_ASSERT(module->moduleRecord->description);
    PB_ASSERT(module->moduleRecord->version);
    PB_ASSERT(module->moduleRecord->deps);
    PB_ASSERT(module->moduleRecord->exts);
    PB_ASSERT(pb___ModuleCheckCompatibility( module ));

    auto moduleName = pb::adopt(pbModuleName(module));
    // A second registration under one name aborts instead of returning false: the vector would
    // list two entries where the dictionary has one.
    if (isRegistered(moduleName.get()))
        PB___ABORT_AT(nullptr, "!pbDictHasStringKey( pb___RuntimeLoadedModulesDict, moduleName )");

    auto deps = pb::adopt(pbModuleDependenciesModuleNamesVector(module));
    if (flag(PB_RUNTIME_FLAG_MODULE_DEPENDENCY_DEBUG)) {
        auto exts = pb::adopt(pbModuleExtensionsModuleNamesVector(module));
        pb___RuntimePrintFormatCstr("[pb___RuntimeTryRegisterModule()] module: %s", -1, moduleName.get());
        pb___RuntimePrintFormatCstr("[pb___RuntimeTryRegisterModule()] dependencies: %o", -1, deps.get());
        pb___RuntimePrintFormatCstr("[pb___RuntimeTryRegisterModule()] extensions: %o", -1, exts.get());
    } else if (flag(PB_RUNTIME_FLAG_MODULE_DEBUG) && !loadedFromLibrary) {
        // A module from a library was already named by pb___RuntimeTryLoadModule, so only directly
        // registered ones are printed here.
        pb___RuntimePrintFormatCstr("[pb___RuntimeTryRegisterModule()] module: %s", -1, moduleName.get());
    }

    // Dependencies load depth first. If A needs B and C, and B needs D, the order of registration
    // is D, B, C, A.
    PB_INT count = pbVectorLength(deps.get());
    for (PB_INT i = 0; i < count; i++) {
        auto dep = pb::adopt(pbStringFrom(pbVectorObjAt(deps.get(), i)));
        PB_ASSERT(pbModuleNameOk( dep.get() ));
        // Asked afresh for each entry, since an earlier dependency may have brought this one in.
        if (!isRegistered(dep.get()) && !pb___RuntimeTryLoadModule(dep.get())) return false;
    }

    // The hook can use the dependencies, but the module is not registered yet, so pbRuntimeModule
    // does not find it from here. A missing hook counts as success.
    if (module->startupFunc && !module->startupFunc()) return false;

    // One guard spans both changes, so readers find the module in both containers or in neither.
    pb::MonitorGuard guard(loadedModulesMonitor);
    pbDictSetStringKey(&loadedModulesDict, moduleName.get(), pbModuleObj(module));
    pbVectorAppendObj(&loadedModulesVector, pbModuleObj(module));
    return true;
}

/* Loads and registers one module by name; the caller holds the load monitor. */
bool pb___RuntimeTryLoadModule(pbString *moduleName)
{
    if (flag(PB_RUNTIME_FLAG_MODULE_DEBUG))
        pb___RuntimePrintFormatCstr("[pb___RuntimeTryLoadModule()] module: %s", -1, moduleName);
    // A name being loaded further up the chain is a dependency cycle.
    if (pbDictHasStringKey(loadingDict, moduleName))
        PB___ABORT_AT(nullptr, "!pbDictHasStringKey( pb___RuntimeLoadingDict, moduleName )");
    // Entered before the library is opened and removed after success and failure alike. If A needs
    // B and B needs A, the second request for A finds the name here, because A is registered only
    // after its dependencies.
    pbDictSetStringKey(&loadingDict, moduleName, pbStringObj(moduleName));

    pb___Module *module = pb___RuntimePlatformLoadModule(moduleName);
    bool ok = module && pb___RuntimeTryRegisterModule(module, true);
    pbDictDelStringKey(&loadingDict, moduleName);
    return ok;
}

/* Extensions of every module registered since the last call, and theirs in turn. */
void loadPendingExtensions()
{
    // The length is read again on each turn, because loading an extension appends modules whose
    // own extensions must be handled too.
    for (;;) {
        pb::Ref<pbObj> moduleObj;
        {
            // Held only for the length and the lookup; the loading below runs without it.
            pb::MonitorGuard guard(loadedModulesMonitor);
            if (extensionsIndex >= pbVectorLength(loadedModulesVector)) return;
            moduleObj = pb::adopt(pbVectorObjAt(loadedModulesVector, extensionsIndex));
        }
        // With the flag set, modules are still stepped over, so the index advances and the loop
        // ends.
        if (!flag(PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS)) {
            auto exts = pb::adopt(pbModuleExtensionsModuleNamesVector(pbModuleFrom(moduleObj.get())));
            PB_INT count = pbVectorLength(exts.get());
            for (PB_INT i = 0; i < count; i++) {
                auto ext = pb::adopt(pbStringFrom(pbVectorObjAt(exts.get(), i)));
                PB_ASSERT(pbModuleNameOk( ext.get() ));
                // A failed extension is ignored, whereas a failed dependency makes its module
                // fail.
                if (!isRegistered(ext.get())) (void)pb___RuntimeTryLoadModule(ext.get());
            }
        }
        extensionsIndex++;
    }
}

pb___Module *moduleAt(PB_INT idx)
{
    pb::MonitorGuard guard(loadedModulesMonitor);
    auto obj = pb::adopt(pbVectorObjAt(loadedModulesVector, idx));
    return pbModuleFrom(obj.get());  // module objects are static: the reference is not needed
}

void sleepMilliseconds(long ms)
{
    // Splits into seconds and nanoseconds: 1250 gives 1 and 250000000.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    // A signal can end nanosleep early; it then stores the remaining time in ts, and the next turn
    // sleeps just that.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

/* Waits until none of the module's sorts has a live object: aborts after the time-out, or with a
   snapshot flag writes a snapshot after every 10050 ms instead. The time is the clock's, not the
   sum of the sleeps, which a loaded machine stretches. */
void waitForObjects(pb___Module *module, bool *headerWritten)
{
    PB_INT since = pb___Timestamp();
    while (pb___ModuleSortsWithObjects(module) != 0) {
        sleepMilliseconds(50);
        const PB_INT msecs = pbTimestampDiff(pb___Timestamp(), since);
        if ((pbRuntimeFlags() & PB___RUNTIME_FLAGS_SNAPSHOT) && msecs > 10000) {
            // The objects may have gone during the sleep: a snapshot would show none.
            if (pb___ModuleSortsWithObjects(module) == 0) break;
            // The flag belongs to unloadAllModules, so the header is written once for the whole
            // unload and not once per module.
            pb___RuntimeSnapshotModule(module, !*headerWritten);
            *headerWritten = true;
            // Restarting the clock here spaces out the snapshots, and keeps a time-out of 10000 ms
            // or more, such as the default, from being reached while a snapshot flag is set.
            since = pb___Timestamp();
        } else if (msecs > unloadModuleTimeout) {
            pb___ModuleWriteSortsWithObjects(module);
            pb___Abort(module->moduleRecord->name, PB___SOURCE_FILE, __LINE__,
                       "msecs <= pb___RuntimeUnloadModuleTimeout");
        }
    }
}

// Goes backwards over the vector twice and leaves out index 0, pb itself. The first pass calls the
// halt hooks while all modules are still registered and none is shut down; the second shuts each
// one down, waits for its objects and removes it. The caller holds the load monitor.
void unloadAllModules()
{
    // A name in here means that the unload was requested from within a load, which would go on
    // working with the registry afterwards.
    if (pbDictLength(loadingDict) != 0) PB___ABORT_AT(nullptr, "!pbDictLength( pb___RuntimeLoadingDict )");
    PB_INT n;
    {
        pb::MonitorGuard guard(loadedModulesMonitor);
        // The index of the last module: with pb and two others the length is 3, n is 2, and the
        // loops visit 2 and 1.
        n = pbVectorLength(loadedModulesVector) - 1;
    }
    if (n <= 0) {
        extensionsIndex = 0;
        return;
    }
    for (PB_INT i = n; i >= 1; i--) {
        pb___Module *module = moduleAt(i);
        if (module->haltFunc) module->haltFunc();
    }
    bool headerWritten = false;
    for (PB_INT i = n; i >= 1; i--) {
        pb___Module *module = moduleAt(i);
        if (flag(PB_RUNTIME_FLAG_MODULE_DEBUG))
            pb___RuntimePrintFormatCstr("[pbRuntimeUnloadAllModules()] module: %~s", -1, pbModuleName(module));
        // The hook gets the chance to drop the module's objects before the wait starts counting
        // the time.
        if (module->shutdownFunc) module->shutdownFunc();
        waitForObjects(module, &headerWritten);
        // Called only when none of the module's sorts has a live object any more.
        if (module->shutdownWaitFunc) module->shutdownWaitFunc();
        // Entered only after the hooks and the wait, which may take long.
        pb::MonitorGuard guard(loadedModulesMonitor);
        auto name = pb::adopt(pbModuleName(module));
        pbDictDelStringKey(&loadedModulesDict, name.get());
        // The last entry is this module, since the loop comes from the end and the load monitor
        // keeps others from appending. It thus matches the name just deleted.
        pbVectorDelAt(&loadedModulesVector, pbVectorLength(loadedModulesVector) - 1);
    }
    // Back to 0 although pb stays registered: its extensions were unloaded too, so the next load
    // operation has to go over them again.
    extensionsIndex = 0;
}

/* Holds the load monitor around one public load operation; the stack trace learns the symbols of
   libraries opened meanwhile. */
class LoadOperation {
public:
    LoadOperation() { pbMonitorEnter(loadMonitor); }
    ~LoadOperation()
    {
        // Comes before the monitor is left, so no other load or unload runs meanwhile. As part of
        // the destructor it also covers early returns after a failure.
        pb___StackTraceUpdateSymbols();
        pbMonitorLeave(loadMonitor);
    }
    // A copy would leave the monitor a second time for a single enter.
    LoadOperation(const LoadOperation &) = delete;
    LoadOperation &operator=(const LoadOperation &) = delete;
};

// Needs a LoadOperation in the caller. Stops at the first name that fails; modules loaded before
// it stay registered, and their extensions remain pending until the next load operation that gets
// as far as loadPendingExtensions.
bool loadModulesVector(pbVector *moduleNames)
{
    PB_INT count = pbVectorLength(moduleNames);
    for (PB_INT i = 0; i < count; i++) {
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(moduleNames, i)));
        PB_ASSERT(pbModuleNameOk( name.get() ));
        if (!isRegistered(name.get()) && !pb___RuntimeTryLoadModule(name.get())) return false;
    }
    // Extensions follow only after all requested modules and their dependencies are registered.
    loadPendingExtensions();
    return true;
}

// Needs running components, since it creates monitors, containers and strings. pb goes in first
// and so gets index 0, which unloadAllModules relies on.
void createRegistry()
{
    loadMonitor = pbMonitorCreate();
    loadedModulesMonitor = pbMonitorCreate();
    loadedModulesDict = pbDictCreate();
    loadedModulesVector = pbVectorCreate();
    loadingDict = pbDictCreate();
    extensionsIndex = 0;

    // pb's own module: no record test, no hooks.
    auto name = pb::adopt(pbModuleName(pbModule()));
    pbDictSetStringKey(&loadedModulesDict, name.get(), pbModuleObj(pbModule()));
    pbVectorAppendObj(&loadedModulesVector, pbModuleObj(pbModule()));
    // Made only now, because its constructor enters loadMonitor, which must exist.
    LoadOperation op;
    loadPendingExtensions();
}

// Must run before the components stop, as the objects are still released through them. Each
// variable becomes null, and the monitors go after the containers they guard.
void releaseRegistry()
{
    pb::replace(&loadingDict, nullptr);
    pb::replace(&loadedModulesVector, nullptr);
    pb::replace(&loadedModulesDict, nullptr);
    pb::replace(&loadedModulesMonitor, nullptr);
    pb::replace(&loadMonitor, nullptr);
}

}  // namespace

extern "C" {

// The order counts: flags and print function are set before the components start, and the registry
// comes last because it is built from pb's own objects.
void pbRuntimeStartup(PB_INT flags, PB_INT optionalUnloadModuleTimeout, pbRuntimePrintFunc func,
                      const char *applicationIdentifier, const char *applicationFriendlyName,
                      const char *applicationVersion)
{
    PB_ASSERT(optionalUnloadModuleTimeout >= -1);
    pb___RuntimeFlagsSet(pbRuntimeFlagsNormalize(flags));
    // -1 selects the default. 0 is allowed and aborts at the first check that finds an object
    // alive after the 50 ms sleep.
    unloadModuleTimeout = optionalUnloadModuleTimeout == -1 ? 60000 : optionalUnloadModuleTimeout;
    pb___RuntimePrintInitialize(func);
    startComponents(applicationIdentifier, applicationFriendlyName, applicationVersion);
    createRegistry();
}

// Modules go first, while the components they use still run, then the registry, then the
// components. Only after that does a live object of pb's own sorts count as left over.
void pbRuntimeShutdown(void)
{
    pbRuntimeUnloadAllModules();
    releaseRegistry();
    Components::shutdown();

    // Kept in a local, because the restart below overwrites the runtime's flags while the report
    // still needs these.
    PB_INT flags = pbRuntimeFlags();
    if ((flags & PB___RUNTIME_FLAGS_SNAPSHOT) && pb___ModuleSortsWithObjects(&pb___module) != 0) {
        // The report needs strings and the formatter: start a minimal runtime around it.
        pb___RuntimeFlagsSet(PB_RUNTIME_FLAG_MINIMAL);
        startComponents(nullptr, nullptr, nullptr);
        pb___RuntimeSnapshotFinal(flags);
        Components::shutdown();
    }

    // The print function is given up only here, after the final report.
    pb___RuntimePrintFinalize();
    pb___RuntimeFlagsSet(0);
}

PB_INT pb___RuntimeUnloadModuleTimeout(void) { return unloadModuleTimeout; }

const char *pb___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

// Also returns true for a module that is already registered. Pending extensions are loaded in both
// cases, and their failure does not change the result.
PB_BOOL pbRuntimeTryLoadModule(pbString *moduleName)
{
    PB_ASSERT(moduleName);
    PB_ASSERT(pbModuleNameOk( moduleName ));
    LoadOperation op;
    if (!isRegistered(moduleName) && !pb___RuntimeTryLoadModule(moduleName)) return PB_FALSE;
    loadPendingExtensions();
    return PB_TRUE;
}

PB_BOOL pbRuntimeTryLoadModulesVector(pbVector *moduleNames)
{
    PB_ASSERT(moduleNames);
    // Tests the whole vector first, so a wrong element stops the call before anything is loaded.
    PB_ASSERT(pbVectorContainsOnly( moduleNames, pbStringSort() ));
    LoadOperation op;
    return loadModulesVector(moduleNames);
}

// The two C string forms convert and come here, and this one goes on to the vector form, so the
// load monitor is entered once, there.
PB_BOOL pbRuntimeTryLoadModules(pbString *moduleNames)
{
    PB_ASSERT(moduleNames);
    auto names = pb::adopt(pbStringSplitChar(moduleNames, ' ', -1));
    return pbRuntimeTryLoadModulesVector(names.get());
}

PB_BOOL pbRuntimeTryLoadModulesCstr(const char *moduleNames, PB_INT moduleNamesLength)
{
    PB_ASSERT(moduleNames);
    auto names = pb::adopt(pbStringCreateFromCstr(moduleNames, moduleNamesLength));
    return pbRuntimeTryLoadModules(names.get());
}

PB_BOOL pbRuntimeTryLoadModulesWcstr(const PB_CHAR *moduleNames, PB_INT moduleNamesLength)
{
    PB_ASSERT(moduleNames);
    auto names = pb::adopt(pbStringCreateFromWcstr(moduleNames, moduleNamesLength));
    return pbRuntimeTryLoadModules(names.get());
}

// For a module object the caller already has, so no library is looked up. A name that is
// registered already aborts here, whereas the load functions accept it.
PB_BOOL pbRuntimeTryRegisterModule(pb___Module *module)
{
    LoadOperation op;
    if (!pb___RuntimeTryRegisterModule(module, false)) return PB_FALSE;
    loadPendingExtensions();
    return PB_TRUE;
}

// Waits for a load running on another thread. pb and the registry remain, so modules can be loaded
// again afterwards.
void pbRuntimeUnloadAllModules(void)
{
    pb::MonitorGuard guard(loadMonitor);
    unloadAllModules();
}

// Returns null for an unknown name, and also for a module whose startup hook is still running.
pb___Module *pbRuntimeModule(pbString *moduleName)
{
    PB_ASSERT(moduleName);
    pb::MonitorGuard guard(loadedModulesMonitor);
    pbObj *module = pbDictStringKey(loadedModulesDict, moduleName);
    return module ? pbModuleFrom(module) : nullptr;
}

// Hands out the registry's vector with one more reference, which the caller must release.
pbVector *pbRuntimeModulesVector(void)
{
    pb::MonitorGuard guard(loadedModulesMonitor);
    return pbVectorRetain(loadedModulesVector);
}

// Returns null when the object database is off, which callers must tell apart from an empty
// vector. A result belongs to the caller.
pbVector *pbRuntimeSnapshotSorts(void)
{
    if (!pb___ObjOdbEnabled()) return nullptr;
    // Working on a retained list lets the loop run without the loaded-modules monitor.
    auto modules = pb::adopt(pbRuntimeModulesVector());
    auto result = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++) {
        auto module = pb::adopt(pbVectorObjAt(modules.get(), i));
        auto sorts = pb::adopt(pbModuleSnapshotSorts(pbModuleFrom(module.get())));
        pbVectorAppend(result.ptr(), sorts.get());
    }
    return result.release();
}

// Null without the object database, as above. The result holds references to the objects, so they
// stay alive until the caller releases it, and an unload in the meantime waits for them.
pbVector *pbRuntimeSnapshotObjects(void)
{
    if (!pb___ObjOdbEnabled()) return nullptr;
    auto modules = pb::adopt(pbRuntimeModulesVector());
    auto result = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++) {
        auto module = pb::adopt(pbVectorObjAt(modules.get(), i));
        auto objs = pb::adopt(pbModuleSnapshotObjects(pbModuleFrom(module.get())));
        pbVectorAppend(result.ptr(), objs.get());
    }
    return result.release();
}

pbEnvironment *pbRuntimeEnvironment(void) { return pb___RuntimePlatformEnvironment(); }

pb___RuntimePaths *pbRuntimePaths(void) { return pb___RuntimePlatformPaths(); }

pb___RuntimePaths *pb___RuntimePathsForProduct(PB_INT flags, pbString *productName)
{
    PB_ASSERT(productName);
    PB_ASSERT(pbRuntimeValidateProductName( productName ));
    return pb___RuntimePlatformPathsForProduct(flags, productName);
}

}  // extern "C"

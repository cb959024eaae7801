/* The platform component on Unix: environment from environ, directories from the product's
   variables or their defaults, module libraries through dlopen. */
#include "pb/pb_private.h"
#include "pb/runtime/pb_module_private.h"
#include "pb/runtime/pb_runtime_platform.h"
#include "pb/runtime/pb_runtime_platform_private.h"

#include <dlfcn.h>
#include <unistd.h>

#include "pb/base/pb_environment.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_directory.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_private.h"
#include "pb/runtime/pb_runtime_validate.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

// Captures the process environment and the running product's directories once at start-up, hands
// out retained references to them, and loads modules from the product's bin directory. Start-up
// must set the environment before it works out the directories, because the override variables and
// HOME are read from the captured copy. Each directory comes from its variable or else from a
// default built on kinds already resolved, so the kinds are handled in ascending order. After
// shutdown the two getters abort again, as they do before start-up.
extern char **environ;

namespace {

// This and paths hold the component's own references, set by start-up and cleared by shutdown;
// null means not started.
pbEnvironment *environment = nullptr;
pb___RuntimePaths *paths = nullptr;

/* The variable that overrides each kind but INSTALL; "%s" is the product name, upper-cased. */
const char *const kVariables[PB_RUNTIME_PATH_COUNT] = {
    nullptr,          "QJ_%s_PRODUCT_PATH", "QJ_%s_BIN_PATH",   "QJ_%s_RES_PATH",  "QJ_%s_DATA_PATH",
    "QJ_%s_STORAGE_PATH", "QJ_%s_TRACE_PATH", "QJ_%s_ABORT_PATH", "QJ_%s_TEMP_PATH",
};

pbString *runningProductName() { return pbStringCreateFromCstr(pb___module_record.productName, -1); }

// Adds the directory flag whether or not the text ends in a slash, so a variable set to
// "/srv/data" passes the check in pbRuntimePathsSetPath. Null when the text does not decode.
pbPath *decodeDirectory(pbString *text)
{
    pbPath *path = pbPathUnixTryDecode(text);
    if (path) pbPathSetFlags(&path, pbPathFlags(path) | PB_PATH_FLAG_DIRECTORY);
    return path;
}

/* The kind's path from its variable, when that is set and decodes. */
pbPath *pathFromVariable(PB_INT rtp, pbString *productName)
{
    // For product "demo" and PB_RUNTIME_PATH_DATA this becomes "QJ_DEMO_DATA_PATH"; the
    // upper-casing follows the formatting and so covers the inserted name. INSTALL has no format
    // and must not be passed.
    auto name = pb::adopt(pbStringCreateFromFormatCstr(kVariables[rtp], -1, productName));
    pbStringToUpper(name.ptr());
    auto value = pb::adopt(pbEnvironmentVariable(environment, name.get()));
    return value ? decodeDirectory(value.get()) : nullptr;
}

/* base + relative, one directory component at a time, each created at once when asked to
   (failures, an existing directory among them, are no error). */
pbPath *appendDirectories(pbPath *base, pbString *relative, bool create)
{
    PB_ASSERT(pbPathFlags( base ) & PB_PATH_FLAG_DIRECTORY);
    auto rel = pb::adopt(pbPathUnixTryDecode(relative));
    PB_ASSERT(rel && pbPathUnixIsValid( rel.get() ) && pbPathCanAppend( rel.get() ));
    // A reference of its own, because release() below hands one to the caller even when rel has no
    // components.
    auto path = pb::retain(base);
    PB_INT count = pbPathComponentsLength(rel.get());
    for (PB_INT i = 0; i < count; i++) {
        auto component = pb::adopt(pbPathComponentAt(rel.get(), i));
        pbPathAppendComponentDirectory(path.ptr(), component.get());
        // Parents come first: ".opt/morvell/demo/" creates .opt, then .opt/morvell, then
        // .opt/morvell/demo.
        if (create) (void)pbPathDirectoryCreate(path.get());
    }
    return path.release();
}

pbPath *appendDirectoriesCstr(pbPath *base, const char *relative, bool create)
{
    auto rel = pb::adopt(pbStringCreateFromCstr(relative, -1));
    return appendDirectories(base, rel.get(), create);
}

/* The default of a kind, from the kinds before it. */
pbPath *defaultPath(PB_INT rtp, pb___RuntimePaths *result, PB_INT flags, pbString *productName, bool create)
{
    // Empty when the kind was not resolved; kinds that build on it then have no default either.
    auto base = [&](PB_INT kind) { return pb::adopt(pbRuntimePathsPath(result, kind)); };
    switch (rtp) {
    case PB_RUNTIME_PATH_PRODUCT: return base(PB_RUNTIME_PATH_INSTALL).release();
    case PB_RUNTIME_PATH_PRODUCT_BIN:
    case PB_RUNTIME_PATH_PRODUCT_RES: {
        auto product = base(PB_RUNTIME_PATH_PRODUCT);
        if (!product) return nullptr;
        // Never created, even for the running product; only data directories are.
        return appendDirectoriesCstr(product.get(), rtp == PB_RUNTIME_PATH_PRODUCT_BIN ? "bin/" : "res/", false);
    }
    case PB_RUNTIME_PATH_DATA: {
        if (flags & PB_RUNTIME_FLAG_SYSTEM) {
            auto text = pb::adopt(pbStringCreateFromFormatCstr("/var/opt/morvell/%s/", -1, productName));
            return decodeDirectory(text.get());
        }
        auto home = pb::adopt(pbEnvironmentVariableCstr(environment, "HOME", -1));
        if (!home) home = pb::adopt(pbStringCreate());
        // home.release() passes the reference on to the format call, so home is empty from here
        // on.
        auto text = pb::adopt(pbStringCreateFromFormatCstr("%#~s/", -1, home.release()));
        auto homePath = pb::adopt(decodeDirectory(text.get()));
        if (!homePath) return nullptr;
        auto relative = pb::adopt(pbStringCreateFromFormatCstr(".opt/morvell/%s/", -1, productName));
        return appendDirectories(homePath.get(), relative.get(), create);
    }
    default: {
        auto data = base(PB_RUNTIME_PATH_DATA);
        if (!data) return nullptr;
        // In the order of the kind values: PB_RUNTIME_PATH_DATA_TRACE is 6 and DATA_STORAGE is 5,
        // so index 1 picks "trace/". A new data kind needs its entry at the matching place.
        const char *const sub[] = {"storage/", "trace/", "abort/", "temp/"};
        return appendDirectoriesCstr(data.get(), sub[rtp - PB_RUNTIME_PATH_DATA_STORAGE], create);
    }
    }
}

void debugPrint(const char *text)
{
    if (pbRuntimeFlags() & PB_RUNTIME_FLAG_MODULE_DEBUG) pb___RuntimePrintCstr(text, -1);
}

void debugPrintDlerror(const char *format)
{
    // Fetched before the flag is tested and before the caller runs dlclose, since dlerror clears
    // the pending message and a later dl call can replace it.
    const char *error = dlerror();
    if (pbRuntimeFlags() & PB_RUNTIME_FLAG_MODULE_DEBUG) pb___RuntimePrintFormatCstr(format, -1, error);
}

}  // namespace

extern "C" {

void pb___RuntimePlatformStartup(void)
{
    auto entries = pb::adopt(pbVectorCreate());
    // environ is an array ended by a null pointer, and may itself be null when the environment has
    // been cleared.
    for (char **entry = environ; entry && *entry; entry++) pbVectorAppendStringCstr(entries.ptr(), *entry, -1);
    environment = pbEnvironmentConvertFromStringVector(entries.get());
    auto productName = pb::adopt(runningProductName());
    // Reads the environment object set above, so the two assignments cannot change places.
    paths = pb___RuntimePlatformPathsForProduct(pbRuntimeFlags(), productName.get());
}

void pb___RuntimePlatformShutdown(void)
{
    pb::replace(&paths, nullptr);
    pb::replace(&environment, nullptr);
}

// The caller gets a reference of its own and has to release it.
pbEnvironment *pb___RuntimePlatformEnvironment(void)
{
    if (!environment) PB___ABORT_AT(nullptr, "pb___RuntimeEnvironment");
    return pbEnvironmentRetain(environment);
}

pb___RuntimePaths *pb___RuntimePlatformPaths(void)
{
    if (!paths) PB___ABORT_AT(nullptr, "pb___RuntimePaths");
    return pbRuntimePathsRetain(paths);
}

pb___RuntimePaths *pb___RuntimePlatformPathsForProduct(PB_INT flags, pbString *productName)
{
    PB_ASSERT(productName);
    PB_ASSERT(pbRuntimeValidateProductName( productName ));
    auto result = pb::adopt(pbRuntimePathsCreate());
    // A minimal runtime has an empty table and needs no captured environment, hence the return
    // before the assertion. Without a bin directory, modules then load only with
    // PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH.
    if (flags & PB_RUNTIME_FLAG_MINIMAL) return result.release();
    PB_ASSERT(environment);

    auto running = pb::adopt(runningProductName());
    // Only the running product's directories are created; asking about another product leaves the
    // file system as it is.
    bool create = pbStringCompare(productName, running.get()) == 0;

    // The install directory has no override variable and is the root of the product defaults.
    auto installText = pb::adopt(pbStringCreateFromFormatCstr("/opt/morvell/%s/", -1, productName));
    auto path = pb::adopt(decodeDirectory(installText.get()));
    PB_ASSERT(path);
    pbRuntimePathsSetPath(result.ptr(), PB_RUNTIME_PATH_INSTALL, path.get());

    // Ascending order puts PRODUCT (1) before its bin and res (2, 3) and DATA (4) before its
    // sub-directories (5 to 8). A data variable therefore also moves the default storage, trace,
    // abort and temp directories.
    for (PB_INT rtp = PB_RUNTIME_PATH_INSTALL + 1; rtp < PB_RUNTIME_PATH_COUNT; rtp++) {
        path = pb::adopt(pathFromVariable(rtp, productName));
        if (!path) path = pb::adopt(defaultPath(rtp, result.get(), flags, productName, create));
        if (path) pbRuntimePathsSetPath(result.ptr(), rtp, path.get());
    }
    return result.release();
}

// Returns the record inside the opened library. On success the handle stays open, because closing
// it could unmap the record; each failure after dlopen closes it. Failures give null, with the
// reason printed only under PB_RUNTIME_FLAG_MODULE_DEBUG.
pb___Module *pb___RuntimePlatformLoadModule(pbString *moduleName)
{
    PB_ASSERT(moduleName);
    PB_ASSERT(pbModuleNameOk( moduleName ));

    pb::Ref<pbPath> path;
    if (pbRuntimeFlags() & PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH) {
        // With an empty path the text is the bare file name, which dlopen looks up along the
        // system's library search path.
        path = pb::adopt(pbPathCreate());
    } else {
        path = pb::adopt(paths ? pbRuntimePathsPath(paths, PB_RUNTIME_PATH_PRODUCT_BIN) : nullptr);
        if (!path) {
            debugPrint("[pb___RuntimePlatformLoadModule()] PB_RUNTIME_PATH_PRODUCT_BIN: null");
            return nullptr;
        }
    }
    // Product "demo" and module "net" give "libdemo-net.so".
    auto fileName = pb::adopt(pbStringCreateFromFormatCstr("lib%~s-%s.so", -1, runningProductName(), moduleName));
    pbPathAppendComponentFilename(path.ptr(), fileName.get());
    auto text = pb::adopt(pbPathUnixTryEncode(path.get()));
    if (!text) {
        debugPrint("[pb___RuntimePlatformLoadModule()] pbPathUnixTryEncode(): null");
        return nullptr;
    }

    char *file = pbStringConvertToCstr(text.get(), PB_TRUE, nullptr);
    // RTLD_NOW resolves all undefined symbols here, so a library that lacks one fails to load
    // instead of failing at a later call.
    void *handle = dlopen(file, RTLD_NOW);
    pbMemFree(file);
    if (!handle) {
        debugPrintDlerror("[pb___RuntimePlatformLoadModule()] dlopen(): null, dlerror(): %lc");
        return nullptr;
    }

    // Module "net" must export "net___module", the same pattern as pb's own pb___module.
    auto symbol = pb::adopt(pbStringCreateFromFormatCstr("%s___module", -1, moduleName));
    char *symbolName = pbStringConvertToCstr(symbol.get(), PB_TRUE, nullptr);
    // Discards an older message, so that one reported below comes from dlsym.
    dlerror();
    auto *module = (pb___Module *)dlsym(handle, symbolName);
    pbMemFree(symbolName);
    if (!module) {
        debugPrintDlerror("[pb___RuntimePlatformLoadModule()] dlsym(): null, dlerror(): %lc");
        dlclose(handle);
        return nullptr;
    }
    // Settled before pbModuleName reads anything from the record.
    if (!pb___ModuleCheckCompatibility(module)) {
        debugPrint("[pb___RuntimePlatformLoadModule()] pb___ModuleCheckCompatibility(): false");
        dlclose(handle);
        return nullptr;
    }
    auto recordName = pb::adopt(pbModuleName(module));
    // The symbol's name has matched already; this compares the name held in the record itself and
    // refuses a record that names another module.
    if (pbStringCompare(recordName.get(), moduleName) != 0) {
        debugPrint("[pb___RuntimePlatformLoadModule()] module name invalid");
        dlclose(handle);
        return nullptr;
    }
    return module;
}

}  // extern "C"

/* Runtime start-up and shutdown. The component table below is the one place where the order in
   which the runtime's own components start lives; shutdown runs it backwards. */
#include "pb/runtime/pb_runtime.h"

#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"

/* Every component, in start-up order. A component whose code is not part of this build has no
   hooks: they are declared weak, and a missing component is skipped. They are also declared
   hidden, which binds them inside this library when it is linked: a definition in a program or
   in another library is never called, and none of them is exported. */
#define PB___RUNTIME_COMPONENTS(X)                                                                 \
    X(Mem) X(Unique) X(Timestamp) X(Obj) X(StackTrace) X(ExecEncapsulate) X(String) X(Buffer)      \
    X(Vector) X(Dict) X(Generation) X(FormatFlags) X(Format) X(BoxedNull) X(BoxedBool)             \
    X(StoreHints) X(StoreValueHints) X(StoreValue) X(StoreEncoding) X(Store)                       \
    X(StoreDecodeErrorCode) X(Time) X(Timezone) X(Random) X(RuntimeFlags) X(RuntimePath)           \
    X(RuntimeOs) X(RuntimeHardware) X(RuntimeVariant) X(UnicodeNormalForm) X(UnicodeGenc)          \
    X(UnicodeCccv) X(UnicodeCdmt) X(UnicodeScript) X(CharsetFlags) X(Charset) X(PathFlags)         \
    X(PathDirectoryListFlags) X(Path) X(HeaderDecodeErrorCode) X(MessageLevel) X(NlfFlags)         \
    X(RuntimeComputerName) X(RuntimeComputerInfo) X(RuntimeUserInformation) X(JsonFlags)           \
    X(JsonType) X(JsonDecodeErrorCode) X(JsonValue) X(JsonOptions) X(TagColor) X(TagMatchType)     \
    X(TagRewriteOperationType) X(TagSet) X(RuntimePlatform) X(Abort) X(ThreadPriority) X(Thread)   \
    X(Timer) X(ProcessSystemMode) X(ProcessPriority) X(ProcessStatisticsFlags)                     \
    X(ProcessStatisticsDb) X(ProcessSystem)

#define PB___DECLARE_HOOKS(name)                                                                   \
    extern "C" void pb___##name##Startup(void) __attribute__((weak, visibility("hidden")));        \
    extern "C" void pb___##name##Shutdown(void) __attribute__((weak, visibility("hidden")));
PB___RUNTIME_COMPONENTS(PB___DECLARE_HOOKS)

namespace {

struct Component {
    const char *name;
    void (*startup)(void);
    void (*shutdown)(void);
};

#define PB___COMPONENT_ENTRY(name) {#name, pb___##name##Startup, pb___##name##Shutdown},
const Component components[] = {PB___RUNTIME_COMPONENTS(PB___COMPONENT_ENTRY)};
constexpr PB_INT componentsCount = sizeof components / sizeof components[0];
static_assert(componentsCount == 64, "the runtime starts 65 components, the version component first");

/* The tag components stop in their start-up order, after RuntimePlatform and before JSON. */
constexpr int kTagCount = 4;

pb___Lock printLock;
pbRuntimePrintFunc printFunc = nullptr;
PB_INT unloadModuleTimeout = 60000;

bool isName(const Component &c, const char *name)
{
    const char *a = c.name;
    while (*a && *a == *name) a++, name++;
    return *a == *name;
}

void startComponents(const char *identifier, const char *friendlyName, const char *version)
{
    pb___RuntimeVersionStartup(identifier, friendlyName, version);
    for (const Component &c : components) {
        // Both hooks or none: a missing half is a misspelt name.
        PB_ASSERT(!c.startup == !c.shutdown);
        if (c.startup) c.startup();
    }
}

/* Index of the component that stops at step i: the reverse of start-up, except that the tag
   components keep their start-up order. */
PB_INT shutdownIndex(PB_INT step)
{
    static const auto order = [] {
        struct Order { PB_INT idx[componentsCount]; } o{};
        PB_INT n = 0;
        for (PB_INT i = componentsCount - 1; i >= 0; i--) {
            if (isName(components[i], "TagSet")) {
                PB_INT first = i - (kTagCount - 1);
                for (PB_INT t = first; t <= i; t++) o.idx[n++] = t;
                i = first;
                continue;
            }
            o.idx[n++] = i;
        }
        return o;
    }();
    return order.idx[step];
}

void stopComponents()
{
    for (PB_INT step = 0; step < componentsCount; step++) {
        const Component &c = components[shutdownIndex(step)];
        if (c.shutdown) c.shutdown();
    }
    pb___RuntimeVersionShutdown();
}

}  // namespace

extern "C" {

void pbRuntimeStartup(PB_INT flags, PB_INT optionalUnloadModuleTimeout, pbRuntimePrintFunc func,
                      const char *applicationIdentifier, const char *applicationFriendlyName,
                      const char *applicationVersion)
{
    PB_ASSERT(optionalUnloadModuleTimeout >= -1);
    pb___RuntimeFlagsSet(pbRuntimeFlagsNormalize(flags));
    unloadModuleTimeout = optionalUnloadModuleTimeout == -1 ? 60000 : optionalUnloadModuleTimeout;
    pb___LockInitialize(&printLock);
    printFunc = func;
    startComponents(applicationIdentifier, applicationFriendlyName, applicationVersion);
}

void pbRuntimeShutdown(void)
{
    stopComponents();
    pb___LockFinalize(&printLock);
    pb___RuntimeFlagsSet(0);
    printFunc = nullptr;
}

PB_INT pb___RuntimeUnloadModuleTimeout(void) { return unloadModuleTimeout; }

PB_INT pb___RuntimeComponentsCount(void) { return componentsCount + 1; }

const char *pb___RuntimeComponentName(PB_INT idx)
{
    PB_ASSERT(idx >= 0 && idx <= componentsCount);
    return idx == 0 ? "RuntimeVersion" : components[idx - 1].name;
}

const char *pb___RuntimeComponentShutdownName(PB_INT step)
{
    PB_ASSERT(step >= 0 && step <= componentsCount);
    return step == componentsCount ? "RuntimeVersion" : components[shutdownIndex(step)].name;
}

PB_BOOL pb___RuntimeComponentPresent(PB_INT idx)
{
    PB_ASSERT(idx >= 0 && idx <= componentsCount);
    return idx == 0 || components[idx - 1].startup != nullptr;
}

}  // extern "C"

/* The module object of the cs library and its four hooks, which run one table of components
   (cs_private.h): start-up in order, the object table's halt, shutdown and shutdown-wait each in
   reverse over the components that stop there. */
#include "cs/cs_module.h"
#include "cs/cs_module_private.h"
#include "cs/object/cs_object_table_private.h"

#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "tr/tr_stream.h"

/* The hooks are referenced weakly: a component whose code is not part of this build is skipped. */
#define CS___WEAK_HOOKS(name, phase)                                                               \
    extern "C" void cs___##name##Startup(void) __attribute__((weak));                             \
    extern "C" void cs___##name##Shutdown(void) __attribute__((weak));
CS___MODULE_COMPONENTS(CS___WEAK_HOOKS)
extern "C" void cs___ObjectTableHalt(void) __attribute__((weak));

namespace {

enum Phase { SHUTDOWN, WAIT };

struct Component {
    const char *name;
    void (*startup)(void);
    void (*shutdown)(void);
    Phase phase;
};

#define CS___COMPONENT_ENTRY(name, phase) {#name, cs___##name##Startup, cs___##name##Shutdown, phase},
const Component components[] = {CS___MODULE_COMPONENTS(CS___COMPONENT_ENTRY)};
constexpr PB_INT componentsCount = sizeof components / sizeof components[0];

trStream *moduleStream = nullptr;

/* Index of the component that stops at step i: the shutdown hook's components newest first, then
   the shutdown-wait hook's. */
PB_INT shutdownIndex(PB_INT step)
{
    for (Phase phase : {SHUTDOWN, WAIT})
        for (PB_INT i = componentsCount - 1; i >= 0; i--)
            if (components[i].phase == phase && step-- == 0) return i;
    return -1;
}

void stopPhase(Phase phase)
{
    for (PB_INT i = componentsCount - 1; i >= 0; i--)
        if (components[i].phase == phase && components[i].shutdown) components[i].shutdown();
}

PB_BOOL moduleStartup(void)
{
    for (const Component &c : components) {
        // Both hooks or none: a missing half is a misspelt name.
        PB_ASSERT(!c.startup == !c.shutdown);
        if (c.startup) c.startup();
    }
    return PB_TRUE;
}

void moduleHalt(void)
{
    if (cs___ObjectTableHalt) cs___ObjectTableHalt();
}

void moduleShutdown(void) { stopPhase(SHUTDOWN); }

void moduleShutdownWait(void) { stopPhase(WAIT); }

}  // namespace

PB_MODULE_DEFINE(cs,
                 .description = "Configuration and Status",
                 .version = "6.0",
                 .extensions = "zna_admin misc",
                 .startup = moduleStartup,
                 .halt = moduleHalt,
                 .shutdown = moduleShutdown,
                 .shutdownWait = moduleShutdownWait)

extern "C" {

pb___Module *csModule(void) { return &cs___module; }

void cs___ModuleTrStreamStartup(void) { moduleStream = trStreamCreateCstr("cs", -1); }

void cs___ModuleTrStreamShutdown(void)
{
    trStreamRelease(moduleStream);
    moduleStream = cs___Invalid<trStream>();
}

trStream *cs___ModuleTrStream(void)
{
    // Before start-up and after shutdown the stream is not there.
    if (!moduleStream || moduleStream == cs___Invalid<trStream>()) return nullptr;
    return trStreamRetain(moduleStream);
}

PB_INT cs___ModuleDbgComponentsCount(void) { return componentsCount; }

const char *cs___ModuleDbgComponentName(PB_INT idx)
{
    PB_ASSERT(idx >= 0 && idx < componentsCount);
    return components[idx].name;
}

PB_BOOL cs___ModuleDbgComponentPresent(PB_INT idx)
{
    PB_ASSERT(idx >= 0 && idx < componentsCount);
    return components[idx].startup != nullptr;
}

const char *cs___ModuleDbgComponentShutdownName(PB_INT step)
{
    PB_ASSERT(step >= 0 && step < componentsCount);
    return components[shutdownIndex(step)].name;
}

}  // extern "C"

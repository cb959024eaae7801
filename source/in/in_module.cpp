/* The module object of the in library and its three hooks, which run the steps of the table in
   in_private.h. */
#include "in/in_module.h"
#include "in/in_module_private.h"

#include <string.h>

#include "in/in_private.h"
#include "pb/runtime/pb_module_define.h"

/* Weak references: a step whose code is not part of this build is skipped. */
#define IN___WEAK_STEP(name) extern "C" void in___##name(void) __attribute__((weak));
IN___MODULE_STEPS(IN___WEAK_STEP, IN___WEAK_STEP, IN___WEAK_STEP)

namespace {

enum Hook : PB_INT { kStartup = 0, kShutdown = 1, kShutdownWait = 2 };

struct Step {
    Hook hook;
    const char *name;
    void (*run)(void);
};

#define IN___STARTUP_ENTRY(name) {kStartup, #name, in___##name},
#define IN___SHUTDOWN_ENTRY(name) {kShutdown, #name, in___##name},
#define IN___SHUTDOWN_WAIT_ENTRY(name) {kShutdownWait, #name, in___##name},
const Step steps[] = {IN___MODULE_STEPS(IN___STARTUP_ENTRY, IN___SHUTDOWN_ENTRY, IN___SHUTDOWN_WAIT_ENTRY)};
constexpr PB_INT stepsCount = sizeof steps / sizeof steps[0];

/* The teardown step that undoes a start-up step: "<X>Startup" pairs with "<X>Shutdown". */
bool present(const char *name, size_t stemLength)
{
    for (const Step &s : steps)
        if (s.hook != kStartup && s.run && strncmp(s.name, name, stemLength) == 0 &&
            strcmp(s.name + stemLength, "Shutdown") == 0)
            return true;
    return false;
}

void run(Hook hook)
{
    for (const Step &s : steps)
        if (s.hook == hook && s.run) s.run();
}

PB_BOOL moduleStartup(void)
{
    // Both halves or none: a start-up step without its shutdown is a misspelt name.
    for (const Step &s : steps)
        if (s.hook == kStartup && s.run) PB_ASSERT(present(s.name, strlen(s.name) - strlen("Startup")));
    run(kStartup);
    return PB_TRUE;
}

void moduleShutdown(void) { run(kShutdown); }

void moduleShutdownWait(void) { run(kShutdownWait); }

}  // namespace

PB_MODULE_DEFINE(in,
                 .description = "Internetworking",
                 .version = "20.0",
                 .startup = moduleStartup,
                 .shutdown = moduleShutdown,
                 .shutdownWait = moduleShutdownWait)

extern "C" {

pb___Module *inModule(void) { return &in___module; }

PB_INT in___ModuleStepsCount(void) { return stepsCount; }

const char *in___ModuleStepName(PB_INT idx)
{
    PB_ASSERT(idx >= 0 && idx < stepsCount);
    return steps[idx].name;
}

PB_INT in___ModuleStepHook(PB_INT idx)
{
    PB_ASSERT(idx >= 0 && idx < stepsCount);
    return steps[idx].hook;
}

PB_BOOL in___ModuleStepPresent(PB_INT idx)
{
    PB_ASSERT(idx >= 0 && idx < stepsCount);
    return PB_BOOL_FROM(steps[idx].run);
}

}  // extern "C"

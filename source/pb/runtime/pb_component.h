/* One entry of a library's start-up list: a component's name, its phase and its hooks. A library
   lists its components once, in start-up order, in its private header, each as (name, phase):

       #define CS___MODULE_COMPONENTS(X) X(ModuleTrStream, WAIT) X(ObjectTable, HALT_SHUTDOWN) ...
       #define CS___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(cs, name, phase)
       CS___MODULE_COMPONENTS(CS___COMPONENT_HOOKS)

   and its module source file makes the entries with PB_COMPONENT for the runner (pb_components.h).
   The phase says which hooks the component has and where it stops:

       SHUTDOWN        <p>___<Name>Startup, <p>___<Name>Shutdown in the module's shutdown hook
                       (pb's runtime: in its one stop)
       WAIT            the same, Shutdown in the module's shutdown-wait hook
       SHUTDOWN_WAIT   Startup, Shutdown in shutdown, ShutdownWait in shutdown-wait
       HALT_SHUTDOWN   SHUTDOWN's, and <p>___<Name>Halt in the module's halt hook
       HALT_SHUTDOWN_WAIT  SHUTDOWN_WAIT's, and a weak Halt (as HALT_WAIT's) in the module's halt hook
       TRY_SHUTDOWN    SHUTDOWN's, but Startup returns PB_BOOL: false fails the start
       TRY_WAIT        WAIT's, with TRY_SHUTDOWN's Startup
       HALT_WAIT       WAIT's, and <p>___<Name>Halt in the module's halt hook; its Halt is weak
                       too, so a component of this phase whose code is not built yet is skipped
       ONCE            <p>___<Name> only, run at start-up: a step that loads something and has
                       nothing to stop
       ..._IN_ORDER    stops in start-up order with its neighbours marked so: a run of them stops
                       as a block where its last member would stop

   Startup, Shutdown and ShutdownWait are hidden and weak: they bind inside the library, and a
   component whose code is not built has none and is skipped. Halt is an operation of the
   component's own API (tests call it), declared plainly, except in the phases that say it is weak. */
#pragma once

#include "pb/sys/pb_types.h"

namespace pb {

struct Component {
    /* The hooks a module runs; a phase stops in the ones it names. */
    enum Hook : unsigned { kStartup = 0, kShutdown = 1, kShutdownWait = 2, kHalt = 4 };
    static constexpr unsigned kInOrder = 8;

    enum Phase : unsigned {
        SHUTDOWN = kShutdown,
        WAIT = kShutdownWait,
        SHUTDOWN_WAIT = kShutdown | kShutdownWait,
        HALT_SHUTDOWN = kHalt | kShutdown,
        HALT_SHUTDOWN_WAIT = kHalt | kShutdown | kShutdownWait,
        TRY_SHUTDOWN = kShutdown,
        TRY_WAIT = kShutdownWait,
        HALT_WAIT = kHalt | kShutdownWait,
        ONCE = 0,
        SHUTDOWN_IN_ORDER = kShutdown | kInOrder,
        SHUTDOWN_WAIT_IN_ORDER = kShutdown | kShutdownWait | kInOrder,
    };

    const char *name;
    unsigned phase;
    void (*startup)(void) = nullptr;
    PB_BOOL (*tryStartup)(void) = nullptr;
    void (*shutdown)(void) = nullptr;
    void (*shutdownWait)(void) = nullptr;
    void (*halt)(void) = nullptr;

    bool present() const { return startup || tryStartup; }
    bool stopsIn(Hook hook) const { return (phase & hook) != 0; }

    /* Every hook the phase names, or none of them: a missing one is a misspelt name. */
    bool paired() const
    {
        const bool both = (phase & kShutdown) && (phase & kShutdownWait);
        const bool present = this->present();
        const bool stops = (phase & (kShutdown | kShutdownWait)) != 0;
        return (!stops || present == (shutdown != nullptr)) && (!both || present == (shutdownWait != nullptr)) &&
               (!(phase & kHalt) || present == (halt != nullptr));
    }
};

}  // namespace pb

/* The hooks each phase has: H(prefix, name, suffix, field), in the order of Component's fields. */
#define PB___COMPONENT_HOOKS_SHUTDOWN(H, p, n) H(p, n, Startup, startup) H(p, n, Shutdown, shutdown)
#define PB___COMPONENT_HOOKS_WAIT(H, p, n) PB___COMPONENT_HOOKS_SHUTDOWN(H, p, n)
#define PB___COMPONENT_HOOKS_SHUTDOWN_WAIT(H, p, n)                                                \
    PB___COMPONENT_HOOKS_SHUTDOWN(H, p, n) H(p, n, ShutdownWait, shutdownWait)
#define PB___COMPONENT_HOOKS_HALT_SHUTDOWN(H, p, n) PB___COMPONENT_HOOKS_SHUTDOWN(H, p, n) H(p, n, Halt, halt)
#define PB___COMPONENT_HOOKS_HALT_SHUTDOWN_WAIT(H, p, n)                                           \
    PB___COMPONENT_HOOKS_SHUTDOWN_WAIT(H, p, n) H(p, n, Halt, weakHalt)
#define PB___COMPONENT_HOOKS_TRY_SHUTDOWN(H, p, n) H(p, n, Startup, tryStartup) H(p, n, Shutdown, shutdown)
#define PB___COMPONENT_HOOKS_TRY_WAIT(H, p, n) PB___COMPONENT_HOOKS_TRY_SHUTDOWN(H, p, n)
#define PB___COMPONENT_HOOKS_HALT_WAIT(H, p, n) PB___COMPONENT_HOOKS_SHUTDOWN(H, p, n) H(p, n, Halt, weakHalt)
#define PB___COMPONENT_HOOKS_ONCE(H, p, n) H(p, n, , startup)
#define PB___COMPONENT_HOOKS_SHUTDOWN_IN_ORDER(H, p, n) PB___COMPONENT_HOOKS_SHUTDOWN(H, p, n)
#define PB___COMPONENT_HOOKS_SHUTDOWN_WAIT_IN_ORDER(H, p, n) PB___COMPONENT_HOOKS_SHUTDOWN_WAIT(H, p, n)

#define PB___COMPONENT_DECLARE_startup(f) PB___HIDDEN void f(void) __attribute__((weak));
#define PB___COMPONENT_DECLARE_tryStartup(f) PB___HIDDEN PB_BOOL f(void) __attribute__((weak));
#define PB___COMPONENT_DECLARE_shutdown(f) PB___HIDDEN void f(void) __attribute__((weak));
#define PB___COMPONENT_DECLARE_shutdownWait(f) PB___HIDDEN void f(void) __attribute__((weak));
#define PB___COMPONENT_DECLARE_halt(f) void f(void);
#define PB___COMPONENT_DECLARE_weakHalt(f) void f(void) __attribute__((weak));
#define PB___COMPONENT_DECLARE(p, n, suffix, field) PB___COMPONENT_DECLARE_##field(p##___##n##suffix)
#define PB___COMPONENT_MEMBER_startup startup
#define PB___COMPONENT_MEMBER_tryStartup tryStartup
#define PB___COMPONENT_MEMBER_shutdown shutdown
#define PB___COMPONENT_MEMBER_shutdownWait shutdownWait
#define PB___COMPONENT_MEMBER_halt halt
#define PB___COMPONENT_MEMBER_weakHalt halt
#define PB___COMPONENT_MEMBER(field) PB___COMPONENT_MEMBER_##field
#define PB___COMPONENT_FIELD(p, n, suffix, field) .PB___COMPONENT_MEMBER(field) = &p##___##n##suffix,

/* Declares a component's hooks, inside PB_EXTERN_C_BEGIN of the library's private header. */
#define PB_COMPONENT_HOOKS(p, n, ph) PB___COMPONENT_HOOKS_##ph(PB___COMPONENT_DECLARE, p, n)

/* The list entry of a component. */
#define PB_COMPONENT(p, n, ph)                                                                     \
    pb::Component{.name = #n, .phase = pb::Component::ph, PB___COMPONENT_HOOKS_##ph(PB___COMPONENT_FIELD, p, n)},

/* The start-up runner of a library's component list (pb_component.h): its functions are the
   module's hooks, so a module's start-up is its list and PB_MODULE_DEFINE, which takes the hooks
   the list needs from the runner:

       constexpr pb::Component components[] = {CS___MODULE_COMPONENTS(CS___COMPONENT)};
       using Components = pb::Components<components>;
       PB_MODULE_DEFINE(cs, ..., .components = Components::hooks);

   Start-up runs forward; when a component's start fails, the ones started before it stop again,
   newest first, and the start fails. Halt, shutdown and shutdown-wait run backwards, each over the
   components its phase names, a run of IN_ORDER components as one block in start-up order.
   The list lives in the library's anonymous namespace, so each library instantiates its own copy
   of the runner and nothing of it binds across libraries. */
#pragma once

#include <stddef.h>

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_abort.h"

namespace pb {

/* A module's hooks as a runner makes them (the types of pb___ModuleStartupFunc and
   pb___ModuleHookFunc); null where no component stops in the hook. */
struct ModuleHooks {
    PB_BOOL (*startup)(void) = nullptr;
    void (*halt)(void) = nullptr;
    void (*shutdown)(void) = nullptr;
    void (*shutdownWait)(void) = nullptr;
};

/* Whether a component of the list stops in the hook. */
template <const auto &List>
constexpr bool componentsStopIn(Component::Hook hook)
{
    for (const Component &c : List)
        if (c.phase & hook) return true;
    return false;
}

template <const auto &List>
class Components {
public:
    static PB_BOOL startup(void)
    {
        for (const Component &c : List) PB_ASSERT(c.paired());
        for (size_t i = 0; i < count; i++) {
            const Component &c = List[i];
            if (c.startup) {
                c.startup();
            } else if (c.tryStartup && !c.tryStartup()) {
                unwind(i);
                return PB_FALSE;
            }
        }
        return PB_TRUE;
    }

    static void halt(void) { stop(Component::kHalt); }
    static void shutdown(void) { stop(Component::kShutdown); }
    static void shutdownWait(void) { stop(Component::kShutdownWait); }

    /* The module's hooks: start-up and shutdown always, halt and shutdown-wait when a component
       of the list stops in them, so a module without such a component has none to call. */
    static constexpr ModuleHooks hooks = {startup, componentsStopIn<List>(Component::kHalt) ? halt : nullptr, shutdown,
                                          componentsStopIn<List>(Component::kShutdownWait) ? shutdownWait : nullptr};

    /* For tests: the name of the component at a step of a hook's run (kStartup: start-up order)
       and whether the build has its hooks; null past the last. */
    static const char *at(PB_INT hook, PB_INT step, PB_BOOL *present)
    {
        PB_ASSERT(hook == Component::kStartup || hook == Component::kShutdown ||
                  hook == Component::kShutdownWait || hook == Component::kHalt);
        PB_ASSERT(step >= 0);
        PB_ASSERT(present);
        const Component *found = nullptr;
        if (hook == Component::kStartup) {
            if (step < (PB_INT)count) found = &List[step];
        } else {
            inStopOrder([&](const Component &c) {
                if (c.stopsIn(Component::Hook(hook)) && step-- == 0) found = &c;
            });
        }
        if (!found) return nullptr;
        *present = found->present();
        return found->name;
    }

private:
    static constexpr size_t count = sizeof List / sizeof List[0];

    /* Backwards, but a run of IN_ORDER components as one block in its own order. */
    template <class F>
    static void inStopOrder(F visit)
    {
        for (size_t end = count; end > 0;) {
            size_t begin = end - 1;
            if (List[begin].phase & Component::kInOrder)
                while (begin > 0 && (List[begin - 1].phase & Component::kInOrder)) begin--;
            for (size_t i = begin; i < end; i++) visit(List[i]);
            end = begin;
        }
    }

    static void stop(Component::Hook hook)
    {
        inStopOrder([hook](const Component &c) {
            if (!c.present() || !c.stopsIn(hook)) return;
            if (hook == Component::kHalt)
                c.halt();
            else if (hook == Component::kShutdownWait && c.stopsIn(Component::kShutdown))
                c.shutdownWait();
            else
                c.shutdown();
        });
    }

    /* Stops the first started components, newest first, after a failed start. */
    static void unwind(size_t started)
    {
        for (size_t i = started; i-- > 0;) {
            const Component &c = List[i];
            if (!c.present()) continue;
            if (c.shutdown) c.shutdown();
            if (c.shutdownWait) c.shutdownWait();
        }
    }
};

}  // namespace pb

/* The module object of the Unix platform library, whose hooks are the runner of its component list
   (unix_private.h), and the component that ignores SIGPIPE while the module runs. When the poll
   threads fail to start, the components started before them stop again and the start fails. */
#include "unix/unix_module.h"

#include <signal.h>

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/sys/pb_abort.h"
#include "unix/unix_private.h"

// The module's name is pasted into its symbols; GNU dialects (-std=gnu++20) predefine it as 1.
#ifdef unix
#error "unix is predefined: build with -std=c++20, not a GNU dialect"
#endif

#define UNIX___COMPONENT(name, phase) PB_COMPONENT(unix, name, phase)

namespace {

constexpr pb::Component components[] = {UNIX___MODULE_COMPONENTS(UNIX___COMPONENT)};
using Components = pb::Components<components>;

struct sigaction sigpipeSaved;

}  // namespace

PB_MODULE_DEFINE(unix,
                 .description = "Unix Platform Functionality",
                 .version = "0.0",
                 .components = Components::hooks);

extern "C" {

pb___Module *unixModule(void) { return &unix___module; }

const char *unix___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

// A write to a pipe or socket without a reader fails with EPIPE instead of ending the daemon.
void unix___SigpipeStartup(void)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    PB_ASSERT(-1 != sigaction( SIGPIPE, &ignore, &sigpipeSaved ));
}

void unix___SigpipeShutdown(void) { PB_ASSERT(-1 != sigaction( SIGPIPE, &sigpipeSaved, NULL )); }

}  // extern "C"

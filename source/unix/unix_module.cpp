/* The module object of the Unix platform library and its hooks, which start the module's pieces in
   one fixed order: file flags, poll status flags, process flags, SIGCHLD handling, the terminal and
   abort thread, the poll threads.
   Shutdown stops the poll threads; once the module's objects are gone, shutdown-wait takes down the
   rest in reverse. */
#include "unix/unix_module.h"

#include <signal.h>

#include "pb/runtime/pb_module_define.h"
#include "pb/sys/pb_abort.h"
#include "unix/unix_private.h"

// The module's name is pasted into its symbols; GNU dialects (-std=gnu++20) predefine it as 1.
#ifdef unix
#error "unix is predefined: build with -std=c++20, not a GNU dialect"
#endif

namespace {

// SIGPIPE is ignored while the module runs, so that a write to a pipe or socket without a reader
// fails with EPIPE instead of ending the daemon; shutdown-wait puts the old action back.
struct sigaction sigpipeSaved;

void sigpipeIgnore(void)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    PB_ASSERT(-1 != sigaction( SIGPIPE, &ignore, &sigpipeSaved ));
}

void sigpipeRestore(void) { PB_ASSERT(-1 != sigaction( SIGPIPE, &sigpipeSaved, NULL )); }

void undoStartup(void)
{
    unix___TermShutdown();
    unix___ProcessChildImpShutdown();
    unix___ProcessFlagsShutdown();
    unix___FilePollStatusShutdown();
    unix___FileFlagsShutdown();
    sigpipeRestore();
}

PB_BOOL moduleStartup(void)
{
    sigpipeIgnore();
    unix___FileFlagsStartup();
    unix___FilePollStatusStartup();
    unix___ProcessFlagsStartup();
    unix___ProcessChildImpStartup();
    unix___TermStartup();
    if (!unix___FilePollThreadsStartup()) {
        undoStartup();
        return PB_FALSE;
    }
    return PB_TRUE;
}

void moduleShutdown(void) { unix___FilePollThreadsShutdown(); }

// Runs once no object of the module's sorts is alive; waking the abort thread asserts the abort
// signal if no SIGINT or SIGTERM did.
void moduleShutdownWait(void) { undoStartup(); }

}  // namespace

PB_MODULE_DEFINE(unix,
                 .description = "Unix Platform Functionality",
                 .version = "0.0",
                 .startup = moduleStartup,
                 .shutdown = moduleShutdown,
                 .shutdownWait = moduleShutdownWait);

extern "C" pb___Module *unixModule(void) { return &unix___module; }

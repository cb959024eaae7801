/* The session halt signal: made at start-up, asserted by the module's halt so that every session
   ends and none is made, released only at shutdown-wait, when the last session that removes itself
   from it is gone. */
#include "ipc/ipc_private.h"
#include "ipc/server/ipc_server_session_private.h"
#include "pb/runtime/pb_ref.h"

extern "C" {

void ipc___SessionHaltSignalStartup(void) { ipc___ServerSessionHaltSignal = pbSignalCreate(); }

void ipc___SessionHaltSignalHalt(void) { pbSignalAssert(ipc___ServerSessionHaltSignal); }

void ipc___SessionHaltSignalShutdown(void)
{
    pbSignalRelease(ipc___ServerSessionHaltSignal);
    ipc___ServerSessionHaltSignal = (pbSignal *)-1;
}

}  // extern "C"

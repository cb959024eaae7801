/* Setting a terminate flag by its identifier, which the IPC bindings of the configuration bind. */
#pragma once

#include "cs/control/cs_control_terminate.h"

PB_EXTERN_C_BEGIN

/* The flag's identifier, retained (for tests and for the one that publishes it). */
pbIdentifier *cs___ControlTerminateIdentifier(csControlTerminate *term);
/* Sets the flag registered under the identifier desired; false when none is. The caller decides
   who may ask. */
PB_BOOL cs___ControlTerminateDbTerminateSetDesired(pbIdentifier *identifier);

PB_EXTERN_C_END

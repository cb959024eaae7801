/* The internal functions of cs_control_terminate.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/control/cs_control_terminate.h"

PB_EXTERN_C_BEGIN

/* The flag's identifier, retained (for tests and for the one that publishes it). */
pbIdentifier *cs___ControlTerminateIdentifier(csControlTerminate *term);

/* Sets the flag registered under the identifier desired; false when none is. The caller decides
   who may ask. */
PB_BOOL cs___ControlTerminateDbTerminateSetDesired(pbIdentifier *identifier);
PB___HIDDEN void cs___ControlTerminateDbRegister(pbIdentifier *identifier, cs___ControlTerminateImp *imp);
PB___HIDDEN void cs___ControlTerminateDbUnregister(pbIdentifier *identifier);

PB_EXTERN_C_END

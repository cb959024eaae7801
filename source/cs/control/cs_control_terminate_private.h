/* The internal functions of cs_control_terminate.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/control/cs_control_terminate_internal.h"

PB_EXTERN_C_BEGIN

PB___HIDDEN void cs___ControlTerminateDbRegister(pbIdentifier *identifier, cs___ControlTerminateImp *imp);
PB___HIDDEN void cs___ControlTerminateDbUnregister(pbIdentifier *identifier);

PB_EXTERN_C_END

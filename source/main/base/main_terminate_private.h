/* The terminate signalable: registered on a signal, that signal's assertion asks for termination. */
#pragma once

#include "main/base/main_terminate.h"

PB_EXTERN_C_BEGIN

/* New reference. */
pbSignalable *main___TerminateSignalable(void);

PB_EXTERN_C_END

/* The write lock of a control, which configuration tasks take around every change. */
#pragma once

#include "main/control/main_control.h"

PB_EXTERN_C_BEGIN

/* False unless the control is the writer and its lock is free; then the writer is busy. */
PB_BOOL main___ControlTryAcquireWriteLock(mainControl *control);
/* The lock must be held; a waiting control becomes the writer. */
void main___ControlReleaseWriteLock(mainControl *control);

PB_EXTERN_C_END

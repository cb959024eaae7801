/* The kernel table's switch, for tests of other libraries that give the network code interfaces
   of their own (an IPC test lists the local addresses its probe tries). */
#pragma once

#include "in/nw/in_nw_kernel.h"

PB_EXTERN_C_BEGIN

const in___NwKernel *in___NwKernelCurrent(void);
/* Null puts the system's back; the table must outlive its use. */
void in___NwKernelSet(const in___NwKernel *kernel);

PB_EXTERN_C_END

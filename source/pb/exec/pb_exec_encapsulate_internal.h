/* The internal names of pb_exec_encapsulate.h that other libraries' tests bind: the thread's
   block. */
#pragma once

#include "pb/exec/pb_exec_encapsulate.h"

PB_EXTERN_C_BEGIN

extern __thread pb___ExecBlock pb___exec_block;

PB_EXTERN_C_END

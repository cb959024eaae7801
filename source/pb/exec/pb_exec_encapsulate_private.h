/* The internal functions of pb_exec_encapsulate.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_exec_encapsulate_internal.h"

PB_EXTERN_C_BEGIN

/* Runs func(argument) in a fresh encapsulated block and restores the caller's block afterwards. */
void pb___ExecEncapsulate(pb___ExecFunc func, void *argument);
PB_BOOL pb___ExecEncapsulated(void);
void pb___ExecCheckEncapsulated(void);

PB_EXTERN_C_END

/* The tests' hold on the value blocks' thread that gives unneeded blocks back. */
#pragma once

#include "pb/json/pb_json_value_blocks.h"

PB_EXTERN_C_BEGIN

/* A function the thread runs last, as it ends; null for none. */
void pb___JsonValueBlocksDbgSetDecayEndFunc(void (*func)(void));

PB_EXTERN_C_END

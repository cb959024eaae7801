/* What tests may change about how names resolve. */
#pragma once

#include "res/res_name.h"

PB_EXTERN_C_BEGIN

typedef struct pb___RuntimePaths pb___RuntimePaths;

/* Tests: names resolve against these paths in place of the runtime's (retained); null goes back
   to the runtime's. The runtime's paths are fixed at its start, and a root whose directory the
   runtime lacks cannot be had otherwise. Set only while no other thread resolves a name. */
void res___NameSetRuntimePaths(pb___RuntimePaths *paths);

PB_EXTERN_C_END

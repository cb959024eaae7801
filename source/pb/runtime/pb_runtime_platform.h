/* The platform component: the process environment and the product's directories captured at
   start-up, and module libraries loaded by name. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

typedef struct pbEnvironment pbEnvironment;
typedef struct pb___RuntimePaths pb___RuntimePaths;

PB_EXTERN_C_END

/* The process-wide table of registered IPC functions, by name in code-point order. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* The registered names (strings) in code-point order. */
pbVector *ipcFunctionTableFunctionNamesVector(void);
/* The name passes pbNameCamelCaseOk with the private form allowed. */
PB_BOOL ipcFunctionTableHasFunction(pbString *functionName);
/* An empty sub-store under each registered name, in code-point order. */
pbStore *ipcFunctionTableStore(void);

PB_EXTERN_C_END

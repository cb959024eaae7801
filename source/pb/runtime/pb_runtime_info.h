/* Everything about what is running as one store: build platform, product and application
   identity, computer, start time and user information. Its keys are an external format. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;

pbStore *pbRuntimeInfo(void);

PB_EXTERN_C_END

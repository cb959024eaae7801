/* The kinds of the runtime's directories: installation, product binaries and resources, data and
   its sub-directories. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_RUNTIME_PATH_INSTALL ((PB_INT)0)
#define PB_RUNTIME_PATH_PRODUCT ((PB_INT)1)
#define PB_RUNTIME_PATH_PRODUCT_BIN ((PB_INT)2)
#define PB_RUNTIME_PATH_PRODUCT_RES ((PB_INT)3)
#define PB_RUNTIME_PATH_DATA ((PB_INT)4)
#define PB_RUNTIME_PATH_DATA_STORAGE ((PB_INT)5)
#define PB_RUNTIME_PATH_DATA_TRACE ((PB_INT)6)
#define PB_RUNTIME_PATH_DATA_ABORT ((PB_INT)7)
#define PB_RUNTIME_PATH_DATA_TEMP ((PB_INT)8)
#define PB_RUNTIME_PATH_COUNT ((PB_INT)9)

#define PB_RUNTIME_PATH_OK(rtp) ((rtp) >= 0 && (rtp) < PB_RUNTIME_PATH_COUNT)

/* A name or a value written as a number; -1 otherwise. */
PB_INT pbRuntimePathFromString(pbString *pbs);
pbString *pbRuntimePathToString(PB_INT rtp);

PB_EXTERN_C_END

/* The access file's location and bound, which the module's initialize tool and the tests use. */
#pragma once

#include "ipc/access/ipc_access.h"

PB_EXTERN_C_BEGIN

/* Far more than any access takes (three PEM texts), and bounded. */
#define IPC___ACCESS_FILE_MAX_BYTES ((PB_INT)1 << 20)

/* "ipc.qjaccess" in the data directory, or null when the runtime paths have none. */
pbPath *ipc___AccessFilePath(void);
/* The same for another product under these runtime flags; the name passes
   pbRuntimeValidateProductName. */
pbPath *ipc___AccessFilePathForProduct(PB_INT runtimeFlags, pbString *productName);

PB_EXTERN_C_END

/* Random bytes from libcrypto's generator. Where it fails, the runtime's kernel source fills in,
   except for cryTryRandomData with the flag set, which then gives null. */
#pragma once

#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

/* bytes may be null only for 0 bytes. */
void cryRandomBytes(void *bytes, PB_INT byteCount);
/* Appends byteCount random bytes; *buffer must hold a buffer unless byteCount is 0. */
void cryRandom(pbBuffer **buffer, PB_INT byteCount);
/* byteCount (at least 1) bytes, one draw each; with failIfUnavailable, null once a draw fails. */
pbBuffer *cryTryRandomData(PB_INT byteCount, PB_BOOL failIfUnavailable);

PB_EXTERN_C_END

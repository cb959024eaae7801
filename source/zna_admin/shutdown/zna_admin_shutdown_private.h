/* What the IPC handlers of the administration library share: the one store a request's payload
   holds in the binary value codec. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;

/* The store of the payload, which must decode with no bytes left over; null otherwise. */
pbStore *znaAdmin___RequestStore(ipcServerRequest *req);
/* Answers with success and the store in the binary value codec. */
void znaAdmin___RequestRespondStore(ipcServerRequest *req, pbStore *answer);

PB_EXTERN_C_END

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
/* The answer of a set function: the text under key goes to set, and the store holds "success"
   and, after a success, "rebootRequired"; a malformed payload or no text is "success" false. */
void znaAdmin___RequestAnswerSet(ipcServerRequest *req, const char *key, PB_BOOL (*set)(pbString *, PB_BOOL *));

PB_EXTERN_C_END

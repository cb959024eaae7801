/* What the IPC handlers of the administration library share: the one store a request's payload
   holds in the binary value codec, for the functions that answer a malformed payload themselves. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;
typedef struct ipc___FunctionPayload ipc___FunctionPayload;

/* The store of a raw row's payload when the payload is exactly one store; null otherwise. */
pbStore *znaAdmin___RequestStore(const ipc___FunctionPayload *values);
/* The answer of a set function: the text under key goes to set, and the store holds "success"
   and, after a success, "rebootRequired"; a malformed payload or no text is "success" false. */
void znaAdmin___RequestAnswerSet(ipcServerRequest *req, const ipc___FunctionPayload *values, const char *key,
                                 PB_BOOL (*set)(pbString *, PB_BOOL *));

PB_EXTERN_C_END

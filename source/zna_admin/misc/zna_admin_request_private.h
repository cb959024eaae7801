/* The answer the account and SSH set functions share. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;

/* Answers with success and a store holding "success" only. */
void znaAdmin___RequestRespondSuccess(ipcServerRequest *req, PB_BOOL success);

PB_EXTERN_C_END

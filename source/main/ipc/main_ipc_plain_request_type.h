/* Plain IPC request types: the three requests the main module answers without a control. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* "mainConfigLoad": load the configuration file. */
#define MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_LOAD ((PB_INT)0)
/* "mainConfigSave": save the configuration file. */
#define MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_SAVE ((PB_INT)1)
/* "mainTerminate": end the daemon. */
#define MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_TERMINATE ((PB_INT)2)

#define MAIN_IPC_PLAIN_REQUEST_TYPE_OK(type) ((type) >= 0 && (type) <= 2)

PB_INT mainIpcPlainRequestTypeFromString(pbString *pbs);
pbString *mainIpcPlainRequestTypeToString(PB_INT type);

PB_EXTERN_C_END

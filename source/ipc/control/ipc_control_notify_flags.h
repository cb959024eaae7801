/* The notifications a control session asks for: END, UPDATE, STATE (with the state itself when
   STATE_FULL is set too) and TERMINATE. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IPC_CONTROL_NOTIFY_FLAG_END ((PB_INT)1)
#define IPC_CONTROL_NOTIFY_FLAG_UPDATE ((PB_INT)2)
#define IPC_CONTROL_NOTIFY_FLAG_STATE ((PB_INT)4)
#define IPC_CONTROL_NOTIFY_FLAG_STATE_FULL ((PB_INT)8)
#define IPC_CONTROL_NOTIFY_FLAG_TERMINATE ((PB_INT)16)

PB_INT ipcControlNotifyFlagsNormalize(PB_INT flags);
PB_INT ipcControlNotifyFlagsFromString(pbString *text);
pbString *ipcControlNotifyFlagsToString(PB_INT flags);

PB_EXTERN_C_END

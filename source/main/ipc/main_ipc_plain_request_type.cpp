/* Plain IPC request types: one table of names. */
#include "main/ipc/main_ipc_plain_request_type.h"

#include "main/main_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Hands the three request type values to PB_ENUM_DEFINE together with their range check, so a new
// type needs a row here and a wider MAIN_IPC_PLAIN_REQUEST_TYPE_OK.
constexpr pb::NamedValue kMainIpcPlainRequestTypes[] = {
    PB_NAMED(MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_LOAD),
    PB_NAMED(MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_SAVE),
    PB_NAMED(MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_TERMINATE),
};
PB_ENUM_DEFINE(mainIpcPlainRequestType, main___IpcPlainRequestType, kMainIpcPlainRequestTypes,
               MAIN_IPC_PLAIN_REQUEST_TYPE_OK, type);

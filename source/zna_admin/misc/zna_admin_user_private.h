/* The password rule the account's setter and its callers share, and the account's set operations
   in the form that does not wait: an IPC session starts the command and answers when it ended. */
#pragma once

#include "pb/base/pb_string.h"
#include "zna_admin/misc/zna_admin_command_private.h"

PB_EXTERN_C_BEGIN

/* Whether chpasswd can be given exactly this password: not empty, no NUL, CR or LF, and every
   character a Unicode scalar value (no surrogate, which has no UTF-8 form). */
PB_BOOL znaAdmin___UserPasswordOk(pbString *password);

PB_EXTERN_C_END

namespace zna::admin {

/* As znaAdminSetUserState and znaAdminSetUserPassword, the outcome handed to done once. */
void setUserState(pbString *user, PB_BOOL enabled, CommandDone done);
void setUserPassword(pbString *user, pbString *password, CommandDone done);

}  // namespace zna::admin

/* The SSH daemon's listen set in the form that does not wait: an IPC session starts it and
   answers when the check of the new file ended. */
#pragma once

#include "zna_admin/misc/zna_admin_command_private.h"
#include "zna_admin/misc/zna_admin_ssh.h"

namespace zna::admin {

/* As znaAdminSetSshdConfig, the outcome handed to done once; sets run in the order they came. */
void setSshdConfig(znaAdminSshConfig *config, CommandDone done);

}  // namespace zna::admin

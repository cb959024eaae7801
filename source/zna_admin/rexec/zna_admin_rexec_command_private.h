/* The execute tool's command "znaAdminRexec" inside the library: its handler, which tests also
   call with a session of their own. */
#pragma once

#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_sink.h"

PB_EXTERN_C_BEGIN

/* The arguments after the command's name; true when the function ended with 0. */
PB_BOOL znaAdmin___Rexec(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                         pbSignal *optionalAbortSignal);

PB_EXTERN_C_END

/* The poll state of one descriptor: what a poll thread has seen of it. Error and hang-up are one-shot
   signals that stay; readable and writable are alerts, set when reported and unset when requested
   again. Every addition fires the status signal, which is then replaced by a fresh one. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_sort.h"
#include "unix/file/unix_file_poll_status.h"

PB_EXTERN_C_BEGIN

typedef struct unix___FilePollState unix___FilePollState;

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX___FILE_POLL_STATE, unix___FilePollState, unix___FilePollState);

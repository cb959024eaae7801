/* The console of the loader: a message sink that prints each message as one line on standard
   output, coloured by level on a terminal, and the abort signal, asserted by the first SIGINT or
   SIGTERM or at the module's shutdown. */
#pragma once

#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"

PB_EXTERN_C_BEGIN

pbMessageSink *unixTermMessageSinkCreate(void);
void unixTermWriteMessage(pbMessage *msg);
/* Retained; null before start-up. */
pbSignal *unixTermAbortSignal(void);
PB_BOOL unixTermAborted(void);

PB_EXTERN_C_END

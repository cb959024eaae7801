/* The server side of trace over IPC: the IPC functions that start, read and stop trace channels
   of a session, and what tests set and read of them. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* The size of each buffer and the number of buffers of channels started from now on (-1 for
   either: the default, 1 MiB and 100). For tests that run a channel full. */
void trio___IpcServerDbgSetBuffers(PB_INT bufferSize, PB_INT bufferLimit);
/* Channels of the process not yet freed whose backend is registered: trace written after this
   counts a channel goes into it. */
PB_INT trio___IpcServerDbgChannels(void);
/* Channels whose buffers ran full, counted since the process started. */
PB_INT trio___IpcServerDbgOverflows(void);
/* Bytes the channels' sinks took, counted since the process started. */
PB_INT trio___IpcServerDbgBytes(void);
/* Read requests handed to a channel, counted since the process started. */
PB_INT trio___IpcServerDbgReads(void);
/* Writes recordCount records of recordSize bytes into a bare channel's sink with 1 MiB buffers,
   taking each full buffer as a reader would; the bytes the sink took. For the benchmark. */
PB_INT trio___IpcServerDbgSinkRun(PB_INT recordSize, PB_INT recordCount);

PB_EXTERN_C_END

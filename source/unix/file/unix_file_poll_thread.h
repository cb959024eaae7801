/* A poll thread: one epoll loop with a table of slots, one per registered descriptor. Readiness is
   reported once per request: a reported direction leaves the epoll interest until it is requested
   again; an error or hang-up takes the descriptor out of the epoll set for good. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "unix/file/unix_file_poll_state.h"

PB_EXTERN_C_BEGIN

typedef struct unix___FilePollThread unix___FilePollThread;

/* For tests: called by every poll thread after each epoll wait, before it takes its monitor. */
typedef void (*unix___FilePollThreadTestHook)(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX___FILE_POLL_THREAD, unix___FilePollThread, unix___FilePollThread);

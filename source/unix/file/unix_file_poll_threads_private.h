/* The module's poll threads: one, or two when the runtime runs as a server. */
#pragma once

#include "unix/file/unix_file_poll_thread.h"

PB_EXTERN_C_BEGIN

/* One of the poll threads, retained, chosen so that descriptors spread evenly over them. */
unix___FilePollThread *unix___FilePollThreadsAcquirePollThread(void);
/* The number of poll threads and, for tests, the one at an index (retained). */
PB_INT unix___FilePollThreadsCount(void);
unix___FilePollThread *unix___FilePollThreadsAt(PB_INT index);

PB_EXTERN_C_END

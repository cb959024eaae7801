/* The internal functions of the process threads that other libraries bind: an idle wait that a
   library offers, so that a process thread with nothing to run sleeps where its next work comes
   from rather than on its own word, to be woken there by whoever hands it the work. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pb___ProcessIdleWait {
    /* A place where the calling thread, of the thread priority given, may wait: its index, or -1
       when none is free (the thread then sleeps as it would without an idle wait). */
    PB_INT (*claim)(PB_INT threadPriority);
    /* Waits at a claimed place until anything came there or wake was called for it, handles what
       came, and gives the place back. */
    void (*wait)(PB_INT place);
    /* Ends the wait at the place, or the next one there when none is going on. */
    void (*wake)(PB_INT place);
    /* No claim succeeds after this, and every wait going on ends. */
    void (*close)(void);
} pb___ProcessIdleWait;

/* Offers an idle wait (one at a time; it stays valid until taken away), or takes it away (null):
   that returns once no thread uses the old one any more. */
void pb___ProcessIdleWaitSet(const pb___ProcessIdleWait *idleWait);

PB_EXTERN_C_END

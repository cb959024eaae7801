/* The table of poll threads, started at the module's start-up at the thread priority of the high
   system process domain and joined at its shutdown. Meanwhile they are pb's idle wait: an idle
   process thread leads the first loop free for it. */
#include "unix/file/unix_file_poll_thread_private.h"
#include "unix/file/unix_file_poll_threads_private.h"

#include <atomic>

#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_process_system.h"
#include "pb/exec/pb_process_thread_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/sys/pb_abort.h"
#include "unix/unix_private.h"

namespace {

unix___FilePollThread *unix___FilePollThreads[2];
PB_INT pollThreadsCount = 0;
// Turns in order: an even spread at the cost of one atomic increment, with no shared random state.
std::atomic<uint64_t> pollThreadsNext{0};

PB_INT idleClaim(PB_INT threadPriority)
{
    for (PB_INT i = 0; i < pollThreadsCount; i++)
        if (unix___FilePollThreadTryLead(unix___FilePollThreads[i], threadPriority)) return i;
    return -1;
}

void idleWait(PB_INT place) { unix___FilePollThreadLead(unix___FilePollThreads[place]); }

void idleWake(PB_INT place) { unix___FilePollThreadLeadWake(unix___FilePollThreads[place]); }

void idleClose()
{
    for (PB_INT i = 0; i < pollThreadsCount; i++) unix___FilePollThreadLeadClose(unix___FilePollThreads[i]);
}

constexpr pb___ProcessIdleWait kIdleWait = {idleClaim, idleWait, idleWake, idleClose};

}  // namespace

extern "C" {

PB_BOOL unix___FilePollThreadsStartup(void)
{
    pollThreadsCount = (pbRuntimeFlags() & PB_RUNTIME_FLAG_SERVER) ? 2 : 1;
    auto domain = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_HIGH));
    const PB_INT priority = pbProcessDomainThreadPriority(domain.get());
    for (PB_INT i = 0; i < pollThreadsCount; i++) {
        unix___FilePollThreads[i] = unix___FilePollThreadTryCreate(i, priority);
        PB_ASSERT(unix___FilePollThreads[i]);
    }
    pb___ProcessIdleWaitSet(&kIdleWait);
    return PB_TRUE;
}

void unix___FilePollThreadsShutdown(void)
{
    // Before the loops stop: no process thread waits in them after this.
    if (pollThreadsCount > 0) pb___ProcessIdleWaitSet(nullptr);
    for (PB_INT i = 0; i < pollThreadsCount; i++) {
        unix___FilePollThreadJoin(unix___FilePollThreads[i]);
        unix___FilePollThreadRelease(unix___FilePollThreads[i]);
        unix___FilePollThreads[i] = nullptr;
    }
    pollThreadsCount = 0;
}

unix___FilePollThread *unix___FilePollThreadsAcquirePollThread(void)
{
    PB_ASSERT(pollThreadsCount > 0);
    const uint64_t turn = pollThreadsNext.fetch_add(1, std::memory_order_relaxed);
    return unix___FilePollThreadRetain(unix___FilePollThreads[turn % (uint64_t)pollThreadsCount]);
}

PB_INT unix___FilePollThreadsCount(void) { return pollThreadsCount; }

unix___FilePollThread *unix___FilePollThreadsAt(PB_INT index)
{
    PB_ASSERT(index >= 0 && index < pollThreadsCount);
    return unix___FilePollThreadRetain(unix___FilePollThreads[index]);
}

}  // extern "C"

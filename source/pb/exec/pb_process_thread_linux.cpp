/* Process threads on POSIX threads, and the processor count from the affinity mask. */
#include "pb/exec/pb_exec_list_private.h"
#include "pb/exec/pb_process_thread_private.h"

#include <pthread.h>
#include <sched.h>

#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_encapsulate_private.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_private.h"
#include "pb/exec/pb_thread.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_unique_private.h"

struct pb___ProcessThread {
    pbObj obj;
    pbThread *isThread;
    pthread_mutex_t isMutex;
    pthread_cond_t isCond;
    bool initialized;
    pbString *name;
    PB_INT priority;
    PB_INT domainToken;
    /* Written under isMutex; read without it by the thread between steps. */
    PB_BOOL extHalt;
    pb___ExecList sharedQueue;
};

namespace {

void lock(pb___ProcessThread *thread) { PB_ASSERT(!pthread_mutex_lock( &thread->isMutex )); }
void unlock(pb___ProcessThread *thread) { PB_ASSERT(!pthread_mutex_unlock( &thread->isMutex )); }

bool halted(pb___ProcessThread *thread) { return __atomic_load_n(&thread->extHalt, __ATOMIC_ACQUIRE); }

void processThreadFree(pbObj *obj)
{
    pb___ProcessThread *thread = (pb___ProcessThread *)obj;
    if (thread->isThread) {
        auto thisThread = pb::adopt(pbThreadThis());
        PB_ASSERT(!thread->isThread || thread->isThread == thisThread.get() || pbThreadEnd( thread->isThread ));
        pbThreadRelease(thread->isThread);
    }
    if (thread->initialized) {
        pb___ExecListFinalize(&thread->sharedQueue);
        PB_ASSERT(!pthread_mutex_destroy( &thread->isMutex ));
        PB_ASSERT(!pthread_cond_destroy( &thread->isCond ));
    }
    if (thread->name) pbStringRelease(thread->name);
}

pbString *processThreadToString(pbObj *obj) { return pbStringRetain(((pb___ProcessThread *)obj)->name); }

void threadMain()
{
    auto self = pb::adopt(pbThreadThis());
    auto argument = pb::adopt(pbThreadUnlatchArgument(self.get()));
    pb___ProcessThread *thread = pb___ProcessThreadFrom(argument.get());

    pb___ExecList batch;
    pb___ExecListInitialize(&batch);
    pb___exec_block.processDomainToken = thread->domainToken;
    pb___ExecListInitialize(&pb___exec_block.processQueue);

    while (!halted(thread)) {
        if (pb___ExecListItem *item = pb___exec_block.processQueue.first) {
            pb___ProcessExecute(pbProcessFrom(item->owner));
        } else if (pb___ExecListItem *item = pb___ExecListRemoveFirstItem(&batch)) {
            pb___ExecListAppendItem(&pb___exec_block.processQueue, item);
        } else {
            lock(thread);
            if (pb___ExecListEmpty(&thread->sharedQueue) && !thread->extHalt)
                PB_ASSERT(!pthread_cond_wait( &thread->isCond, &thread->isMutex ));
            pb___ExecListAppendList(&batch, &thread->sharedQueue);
            unlock(thread);
        }
    }

    pb___ExecListFinalize(&pb___exec_block.processQueue);
    pb___exec_block.processDomainToken = PB___UNIQUE_INVALID;
    self.reset();
    argument.reset();
    pb___ExecListFinalize(&batch);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB___PROCESS_THREAD, pb___ProcessThread, pb___ProcessThread, processThreadFree, nullptr,
               processThreadToString);

extern "C" {

pb___ProcessThread *pb___ProcessThreadTryCreate(pbString *name, PB_INT threadPriority, PB_INT domainToken)
{
    PB_ASSERT(pbNameUpperCaseOk( name, PB_TRUE ));
    PB_ASSERT(PB_THREAD_PRIORITY_OK( threadPriority ));
    PB_ASSERT(PB___UNIQUE_OK( domainToken ));

    auto thread = pb::adopt(pb___ProcessThreadCreateObj());
    PB_ASSERT(!pthread_mutex_init( &thread->isMutex, NULL ));
    PB_ASSERT(!pthread_cond_init( &thread->isCond, NULL ));
    thread->initialized = true;
    pb___ExecListInitialize(&thread->sharedQueue);
    thread->name = pbStringRetain(name);
    thread->priority = threadPriority;
    thread->domainToken = domainToken;
    thread->isThread = pbThreadTrySpawn(name, threadPriority, threadMain, pb___ProcessThreadObj(thread.get()));
    if (!thread->isThread) return nullptr;
    return thread.release();
}

void pb___ProcessThreadScheduleProcess(pb___ProcessThread *thread, pb___ExecListItem *item)
{
    PB_ASSERT(thread);
    PB_ASSERT(item);
    lock(thread);
    pb___ExecListAppendItem(&thread->sharedQueue, item);
    const bool first = thread->sharedQueue.first == item;
    unlock(thread);
    // Woken after the unlock: woken under it, the thread would wake only to block on the mutex,
    // and its unlock would cost one more wake-up. It tests the queue under the mutex before it
    // waits, so an item appended before it looked is not missed.
    if (first) PB_ASSERT(!pthread_cond_broadcast( &thread->isCond ));
}

void pb___ProcessThreadHalt(pb___ProcessThread *thread)
{
    PB_ASSERT(thread);
    lock(thread);
    PB_ASSERT(!thread->extHalt);
    __atomic_store_n(&thread->extHalt, PB_TRUE, __ATOMIC_RELEASE);
    PB_ASSERT(!pthread_cond_broadcast( &thread->isCond ));
    unlock(thread);
    auto thisThread = pb::adopt(pbThreadThis());
    if (thread->isThread != thisThread.get()) pbThreadJoin(thread->isThread);
}

PB_INT pb___ExecSystemProcessorCount(void)
{
    cpu_set_t *set = CPU_ALLOC(1024);
    if (!set) return -1;
    size_t size = CPU_ALLOC_SIZE(1024);
    CPU_ZERO_S(size, set);
    PB_INT count = -1;
    if (sched_getaffinity(0, size, set) == 0) count = CPU_COUNT_S(size, set);
    CPU_FREE(set);
    return count;
}

}  // extern "C"

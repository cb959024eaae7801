/* Process threads on POSIX threads, and the processor count from the affinity mask. An idle
   thread sleeps on a futex word rather than a condition variable: a thread woken from one takes its
   mutex back marked contended, so its next unlock costs a system call that wakes nobody. */
#include "pb/exec/pb_exec_list_private.h"
#include "pb/exec/pb_process_thread_private.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    bool initialized;
    pbString *name;
    PB_INT priority;
    PB_INT domainToken;
    /* Written under isMutex; read without it by the thread between steps. */
    PB_BOOL extHalt;
    pb___ExecList sharedQueue;
    /* Under isMutex: the thread sleeps on wakeWord, or is about to. */
    bool extSleeping;
    /* Changed under isMutex to wake the thread, which sleeps while it holds the value it read. */
    uint32_t wakeWord;
};

namespace {

void lock(pb___ProcessThread *thread) { PB_ASSERT(!pthread_mutex_lock( &thread->isMutex )); }
void unlock(pb___ProcessThread *thread) { PB_ASSERT(!pthread_mutex_unlock( &thread->isMutex )); }

bool halted(pb___ProcessThread *thread) { return __atomic_load_n(&thread->extHalt, __ATOMIC_ACQUIRE); }

/* Under isMutex: whether the thread has to be woken; the word changes before the mutex is left. */
bool wakeNeeded(pb___ProcessThread *thread)
{
    if (!thread->extSleeping) return false;
    thread->extSleeping = false;
    __atomic_add_fetch(&thread->wakeWord, 1, __ATOMIC_RELEASE);
    return true;
}

void wake(pb___ProcessThread *thread)
{
    syscall(SYS_futex, &thread->wakeWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

/* Entered under isMutex with nothing queued, left under it: sleeps until a wake changed the word. */
void sleepIdle(pb___ProcessThread *thread)
{
    thread->extSleeping = true;
    const uint32_t word = __atomic_load_n(&thread->wakeWord, __ATOMIC_RELAXED);
    unlock(thread);
    while (__atomic_load_n(&thread->wakeWord, __ATOMIC_ACQUIRE) == word)
        syscall(SYS_futex, &thread->wakeWord, FUTEX_WAIT_PRIVATE, word, nullptr, nullptr, 0);
    lock(thread);
}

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
            if (pb___ExecListEmpty(&thread->sharedQueue) && !thread->extHalt) sleepIdle(thread);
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
    const bool sleeping = wakeNeeded(thread);
    unlock(thread);
    // Woken after the unlock: woken under it, the thread would wake only to block on the mutex,
    // and its unlock would cost one more wake-up. It tests the queue under the mutex before it
    // sleeps, so an item appended before it looked is not missed; one appended after it looked
    // finds it sleeping, and one appended after a wake finds it awake, to take both.
    if (sleeping) wake(thread);
}

void pb___ProcessThreadHalt(pb___ProcessThread *thread)
{
    PB_ASSERT(thread);
    lock(thread);
    PB_ASSERT(!thread->extHalt);
    __atomic_store_n(&thread->extHalt, PB_TRUE, __ATOMIC_RELEASE);
    const bool sleeping = wakeNeeded(thread);
    unlock(thread);
    if (sleeping) wake(thread);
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

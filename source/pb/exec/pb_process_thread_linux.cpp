/* Process threads on POSIX threads, and the processor count from the affinity mask. An idle
   thread sleeps on a futex word rather than a condition variable: a thread woken from one takes its
   mutex back marked contended, so its next unlock costs a system call that wakes nobody. Where a
   library offers an idle wait, an idle thread waits there instead when it gets a place: where its
   next work comes from, so that work wakes the thread that runs it and no thread in between. */
#include "pb/exec/pb_exec_list_private.h"
#include "pb/exec/pb_process_thread_internal.h"
#include "pb/exec/pb_process_thread_private.h"

#include <limits.h>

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
    /* Under isMutex: the idle wait the sleeping thread waits in, and its place there. */
    const pb___ProcessIdleWait *idleWait;
    PB_INT idlePlace;
};

namespace {

const pb___ProcessIdleWait *idleWaitOffered = nullptr;
/* The threads between taking the idle wait and being done with it; taking it away waits on this
   word until none is left. */
uint32_t idleWaitUsers = 0;
bool idleWaitLeaving = false;

thread_local pb___ProcessThread *currentThread = nullptr;

void futexWait(uint32_t *word, uint32_t value)
{
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void futexWake(uint32_t *word, int count) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0); }

void idleWaitEnter() { __atomic_add_fetch(&idleWaitUsers, 1, __ATOMIC_SEQ_CST); }

void idleWaitLeave()
{
    if (__atomic_sub_fetch(&idleWaitUsers, 1, __ATOMIC_SEQ_CST) == 0 &&
        __atomic_load_n(&idleWaitLeaving, __ATOMIC_SEQ_CST))
        futexWake(&idleWaitUsers, INT_MAX);
}

void lock(pb___ProcessThread *thread) { PB_ASSERT(!pthread_mutex_lock( &thread->isMutex )); }
void unlock(pb___ProcessThread *thread) { PB_ASSERT(!pthread_mutex_unlock( &thread->isMutex )); }

bool halted(pb___ProcessThread *thread) { return __atomic_load_n(&thread->extHalt, __ATOMIC_ACQUIRE); }

/* How a sleeping thread is woken: on its word, or (idleWait set) at its place in the idle wait,
   which the waker uses until it is done with it. */
struct Waking {
    bool needed = false;
    const pb___ProcessIdleWait *idleWait = nullptr;
    PB_INT place = -1;
};

/* Under isMutex: whether and how the thread has to be woken; the word changes before the mutex is
   left. A thread that hands itself work while it handles what came to its idle wait is awake. */
Waking wakeNeeded(pb___ProcessThread *thread)
{
    if (!thread->extSleeping) return {};
    thread->extSleeping = false;
    __atomic_add_fetch(&thread->wakeWord, 1, __ATOMIC_RELEASE);
    if (thread == currentThread) return {};
    if (!thread->idleWait) return {true};
    // Taken while the sleeping thread holds it, so it cannot be taken away in between.
    idleWaitEnter();
    return {true, thread->idleWait, thread->idlePlace};
}

void wake(pb___ProcessThread *thread, const Waking &waking)
{
    if (!waking.needed) return;
    if (!waking.idleWait) {
        futexWake(&thread->wakeWord, 1);
        return;
    }
    // The thread may have left its place since: then the next waiter there wakes for nothing.
    waking.idleWait->wake(waking.place);
    idleWaitLeave();
}

/* Under isMutex, marked sleeping: waits in the idle wait when it offers a place, and returns
   whether it did. Processes are not run meanwhile: what the wait handles schedules them, on this
   thread through its queue like any other. */
bool sleepInIdleWait(pb___ProcessThread *thread)
{
    if (!__atomic_load_n(&idleWaitOffered, __ATOMIC_RELAXED)) return false;
    idleWaitEnter();
    const pb___ProcessIdleWait *idleWait = __atomic_load_n(&idleWaitOffered, __ATOMIC_SEQ_CST);
    const PB_INT place = idleWait ? idleWait->claim(thread->priority) : -1;
    if (place < 0) {
        idleWaitLeave();
        return false;
    }
    thread->idleWait = idleWait;
    thread->idlePlace = place;
    unlock(thread);
    const PB_INT domainToken = pb___exec_block.processDomainToken;
    pb___exec_block.processDomainToken = PB___UNIQUE_INVALID;
    idleWait->wait(place);
    pb___exec_block.processDomainToken = domainToken;
    lock(thread);
    thread->idleWait = nullptr;
    thread->idlePlace = -1;
    thread->extSleeping = false;
    idleWaitLeave();
    return true;
}

/* Entered under isMutex with nothing queued, left under it: sleeps until a wake changed the word,
   or until the idle wait ended. */
void sleepIdle(pb___ProcessThread *thread)
{
    thread->extSleeping = true;
    if (sleepInIdleWait(thread)) return;
    const uint32_t word = __atomic_load_n(&thread->wakeWord, __ATOMIC_RELAXED);
    unlock(thread);
    while (__atomic_load_n(&thread->wakeWord, __ATOMIC_ACQUIRE) == word) futexWait(&thread->wakeWord, word);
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
    currentThread = thread;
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
    currentThread = nullptr;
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
    thread->idlePlace = -1;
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
    const Waking waking = wakeNeeded(thread);
    unlock(thread);
    // Woken after the unlock: woken under it, the thread would wake only to block on the mutex,
    // and its unlock would cost one more wake-up. It tests the queue under the mutex before it
    // sleeps, so an item appended before it looked is not missed; one appended after it looked
    // finds it sleeping, and one appended after a wake finds it awake, to take both.
    wake(thread, waking);
}

void pb___ProcessThreadHalt(pb___ProcessThread *thread)
{
    PB_ASSERT(thread);
    lock(thread);
    PB_ASSERT(!thread->extHalt);
    __atomic_store_n(&thread->extHalt, PB_TRUE, __ATOMIC_RELEASE);
    const Waking waking = wakeNeeded(thread);
    unlock(thread);
    wake(thread, waking);
    auto thisThread = pb::adopt(pbThreadThis());
    if (thread->isThread != thisThread.get()) pbThreadJoin(thread->isThread);
}

void pb___ProcessIdleWaitSet(const pb___ProcessIdleWait *idleWait)
{
    const pb___ProcessIdleWait *old = __atomic_exchange_n(&idleWaitOffered, idleWait, __ATOMIC_SEQ_CST);
    if (idleWait) {
        PB_ASSERT(!old);
        return;
    }
    if (!old) return;
    __atomic_store_n(&idleWaitLeaving, true, __ATOMIC_SEQ_CST);
    old->close();
    for (uint32_t users; (users = __atomic_load_n(&idleWaitUsers, __ATOMIC_SEQ_CST)) != 0;)
        futexWait(&idleWaitUsers, users);
    __atomic_store_n(&idleWaitLeaving, false, __ATOMIC_SEQ_CST);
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

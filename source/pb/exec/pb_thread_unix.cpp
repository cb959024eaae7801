/* Threads on POSIX threads. A thread first tries round-robin real-time scheduling at its mapped
   priority and falls back to the creator's scheduling where that is not permitted. Threads are
   joinable and each is joined once: the end signal comes as the function returns, while the
   thread's thread-local clean-up (libcrypto's and the runtime's own) runs after it, so only the
   join tells that the thread is gone. */
#include "pb/exec/pb_thread.h"

#include <pthread.h>
#include <sched.h>
#include <string.h>

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_encapsulate_private.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_lock.h"
#include "pb/sys/pb_mem.h"

struct pbThread {
    /* A system thread from its start until it is joined and its object is gone. The registry lists
       the threads not yet joined: pbThreadJoin joins its thread, a spawn joins those that ended
       after their object went, and shutdown joins the rest. */
    struct Handle {
        pthread_t id;
        bool joining;  // a join is under way; stays set once joined
        bool joined;
        bool orphan;   // the object is gone
        Handle *previous, *next;
    };

    pbObj obj;
    pbMonitor *monitor;
    pbString *name;
    PB_INT priority;
    pbThreadFunc threadFunc;
    pbObj *argument;
    pbSignal *endSignal;
    Handle *handle;  // set by the creator before anyone else sees the object
};

namespace {

using Handle = pbThread::Handle;

pthread_key_t threadKey;
bool threadKeyCreated = false;

// Guards every handle's fields and the list; joined wakes the waiters of a join under way.
pb___Lock registryLock = {PTHREAD_MUTEX_INITIALIZER};
pthread_cond_t joinedCond = PTHREAD_COND_INITIALIZER;
Handle *unjoined = nullptr;

void unlink(Handle *handle)
{
    if (handle->previous) handle->previous->next = handle->next;
    else unjoined = handle->next;
    if (handle->next) handle->next->previous = handle->previous;
}

/* Marks a handle joined (registry lock held): off the list, and gone when its object is. */
void markJoined(Handle *handle)
{
    handle->joined = true;
    unlink(handle);
    if (handle->orphan) delete handle;
}

/* Joins a thread no one else is joining; the registry lock is held on entry and on return. */
void joinLocked(Handle *handle)
{
    handle->joining = true;
    pb___LockRelease(&registryLock);
    int error = pthread_join(handle->id, nullptr);
    pb___LockAcquire(&registryLock);
    if (error != 0) PB_ABORT_MSG("failed to join a thread");
    markJoined(handle);
    if (pthread_cond_broadcast(&joinedCond) != 0) PB_ABORT_MSG("failed to wake the joiners");
}

void waitJoined(const bool *joined)
{
    while (!*joined)
        if (pthread_cond_wait(&joinedCond, &registryLock.mutex) != 0) PB_ABORT_MSG("failed to wait for a join");
}

/* Joins the threads that ended after their object went, so their stacks do not pile up. */
void joinEndedOrphans()
{
    pb::LockGuard guard(&registryLock);
    for (Handle *handle = unjoined, *next; handle; handle = next) {
        next = handle->next;
        if (handle->orphan && !handle->joining && pthread_tryjoin_np(handle->id, nullptr) == 0) markJoined(handle);
    }
}

void threadFree(pbObj *obj)
{
    pbThread *thread = (pbThread *)obj;
    pbMonitorRelease(thread->monitor);
    pbStringRelease(thread->name);
    if (thread->argument) pbObjRelease(thread->argument);
    pbSignalRelease(thread->endSignal);
    if (!thread->handle) return;
    pb::LockGuard guard(&registryLock);
    thread->handle->orphan = true;
    if (thread->handle->joined) delete thread->handle;
}

pbString *threadToString(pbObj *obj) { return pbStringRetain(((pbThread *)obj)->name); }

void setSystemName(pbString *name)
{
    PB_INT length = 0;
    char *text = pbStringConvertToCstr(name, PB_TRUE, &length);
    char shortName[16];
    size_t n = (size_t)length < sizeof shortName - 1 ? (size_t)length : sizeof shortName - 1;
    memcpy(shortName, text, n);
    shortName[n] = 0;
    pbMemFree(text);
    pthread_setname_np(pthread_self(), shortName);
}

/* argument: the new thread's own reference to its object. */
void body(void *argument)
{
    pbThread *thread = (pbThread *)argument;
    setSystemName(thread->name);
    if (pthread_setspecific(threadKey, thread) != 0) PB_ABORT_MSG("failed to set thread-specific data");
    thread->threadFunc();
    if (pthread_setspecific(threadKey, nullptr) != 0) PB_ABORT_MSG("failed to release thread-specific data");

    auto endSignal = pb::retain(thread->endSignal);
    pbThreadRelease(thread);
    pbSignalAssert(endSignal.get());
}

void *systemThreadMain(void *argument)
{
    pb___ExecEncapsulate(body, argument);
    return nullptr;
}

void initAttributes(pthread_attr_t *attr)
{
    if (pthread_attr_init(attr) != 0) PB_ABORT_MSG("failed to initialize thread attributes");
}

void initRealtimeAttributes(pthread_attr_t *attr, PB_INT prio)
{
    initAttributes(attr);
    int minPrio = sched_get_priority_min(SCHED_RR);
    int maxPrio = sched_get_priority_max(SCHED_RR);
    if (minPrio == -1 || maxPrio == -1) PB_ABORT_MSG("failed to get scheduling priorities");
    PB_ASSERT(maxPrio >= minPrio);
    struct sched_param param = {};
    param.sched_priority = minPrio + (int)(prio * (maxPrio - minPrio) / 6);
    if (pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED) != 0 ||
        pthread_attr_setschedpolicy(attr, SCHED_RR) != 0 || pthread_attr_setschedparam(attr, &param) != 0)
        PB_ABORT_MSG("failed to set scheduling parameters");
}

void destroyAttributes(pthread_attr_t *attr)
{
    if (pthread_attr_destroy(attr) != 0) PB_ABORT_MSG("failed to destroy thread attributes");
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_THREAD, pbThread, pbThread, threadFree, nullptr, threadToString);

extern "C" {

void pb___ThreadStartup(void)
{
    if (pthread_key_create(&threadKey, nullptr) != 0) PB_ABORT_MSG("failed to create TLS key");
    threadKeyCreated = true;
}

/* Ends with every thread gone, those that start meanwhile too. */
void pb___ThreadShutdown(void)
{
    {
        pb::LockGuard guard(&registryLock);
        while (unjoined) {
            Handle *handle = unjoined;
            while (handle && handle->joining) handle = handle->next;
            if (handle) joinLocked(handle);
            else if (pthread_cond_wait(&joinedCond, &registryLock.mutex) != 0)
                PB_ABORT_MSG("failed to wait for a join");
        }
    }
    threadKeyCreated = false;
    if (pthread_key_delete(threadKey) != 0) PB_ABORT_MSG("failed to delete TLS key");
}

pbThread *pbThreadTrySpawn(pbString *name, PB_INT prio, pbThreadFunc threadFunc, pbObj *arg)
{
    PB_ASSERT(pbNameUpperCaseOk( name, PB_TRUE ));
    PB_ASSERT(PB_THREAD_PRIORITY_OK( prio ));
    PB_ASSERT(threadFunc);
    PB_ASSERT(threadKeyCreated);

    auto thread = pb::adopt(pbThreadCreateObj());
    thread->monitor = pbMonitorCreate();
    thread->name = pbStringRetain(name);
    thread->priority = prio;
    thread->threadFunc = threadFunc;
    thread->argument = arg ? pbObjRetain(arg) : nullptr;
    thread->endSignal = pbSignalCreate();

    joinEndedOrphans();
    Handle *handle = new Handle{};
    thread->handle = handle;

    pthread_attr_t realtimeAttr, defaultAttr;
    initRealtimeAttributes(&realtimeAttr, prio);
    initAttributes(&defaultAttr);

    // The new thread's reference travels as its argument; body() releases it.
    pbThread *own = pbThreadRetain(thread.get());
    bool started = pthread_create(&handle->id, &realtimeAttr, systemThreadMain, own) == 0 ||
                   pthread_create(&handle->id, &defaultAttr, systemThreadMain, own) == 0;
    destroyAttributes(&realtimeAttr);
    destroyAttributes(&defaultAttr);
    if (started) {
        // Listed once its identifier is in: no join can come earlier.
        pb::LockGuard guard(&registryLock);
        handle->next = unjoined;
        if (unjoined) unjoined->previous = handle;
        unjoined = handle;
    } else {
        // No thread took the reference: it goes with the handle; the holder releases the creator's.
        thread->handle = nullptr;
        delete handle;
        pbThreadRelease(own);
        return nullptr;
    }
    return thread.release();
}

pbThread *pbThreadTrySpawnCstr(const char *name, PB_INT prio, pbThreadFunc threadFunc, pbObj *arg)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, -1));
    return pbThreadTrySpawn(nameString.get(), prio, threadFunc, arg);
}

pbString *pbThreadName(pbThread *thread)
{
    PB_ASSERT(thread);
    return pbStringRetain(thread->name);
}

PB_INT pbThreadPriority(pbThread *thread)
{
    PB_ASSERT(thread);
    return thread->priority;
}

pbObj *pbThreadArgument(pbThread *thread)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    return thread->argument ? pbObjRetain(thread->argument) : nullptr;
}

pbObj *pbThreadUnlatchArgument(pbThread *thread)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    pbObj *argument = thread->argument;
    thread->argument = nullptr;
    return argument;
}

PB_BOOL pbThreadEnd(pbThread *thread)
{
    PB_ASSERT(thread);
    return pbSignalAsserted(thread->endSignal);
}

void pbThreadEndAddSignalable(pbThread *thread, pbSignalable *sigb)
{
    PB_ASSERT(thread);
    pbSignalAddSignalable(thread->endSignal, sigb);
}

void pbThreadEndDelSignalable(pbThread *thread, pbSignalable *sigb)
{
    PB_ASSERT(thread);
    pbSignalDelSignalable(thread->endSignal, sigb);
}

void pbThreadJoin(pbThread *thread)
{
    PB_ASSERT(thread);
    pb___ExecCheckEncapsulated();
    // A thread joining itself would wait for ever.
    PB_ASSERT(!threadKeyCreated || pthread_getspecific(threadKey) != thread);
    Handle *handle = thread->handle;
    pb::LockGuard guard(&registryLock);
    if (handle->joining) waitJoined(&handle->joined);
    else joinLocked(handle);
}

pbThread *pbThreadThis(void)
{
    if (!threadKeyCreated) return nullptr;
    pbThread *thread = (pbThread *)pthread_getspecific(threadKey);
    return thread ? pbThreadRetain(thread) : nullptr;
}

}  // extern "C"

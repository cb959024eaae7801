/* Threads on POSIX threads. A thread first tries round-robin real-time scheduling at its mapped
   priority and falls back to the creator's scheduling where that is not permitted. */
#include "pb/exec/pb_thread.h"

#include <pthread.h>
#include <sched.h>
#include <string.h>

#include "pb/base/pb_counter.h"
#include "pb/base/pb_counter_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_encapsulate_private.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

struct pbThread {
    pbObj obj;
    pbMonitor *monitor;
    pbString *name;
    PB_INT priority;
    pbThreadFunc threadFunc;
    pbObj *argument;
    pbSignal *endSignal;
    pthread_t handle;
};

namespace {

pthread_key_t threadKey;
bool threadKeyCreated = false;
pbCounter *threadCounter = nullptr;

/* What a new system thread is handed: its object (a reference it owns) and the thread counter.
   The counter is not retained: the decrement is the thread's last touch of the runtime, and the
   counter's free waits for a decrement still under way, so shutdown may free it at once. */
struct Start {
    pbThread *thread;
    pbCounter *counter;
};

void threadFree(pbObj *obj)
{
    pbThread *thread = (pbThread *)obj;
    pbMonitorRelease(thread->monitor);
    pbStringRelease(thread->name);
    if (thread->argument) pbObjRelease(thread->argument);
    pbSignalRelease(thread->endSignal);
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

void body(void *argument)
{
    Start *start = (Start *)argument;
    pbThread *thread = start->thread;
    pbCounter *counter = start->counter;
    pbMemFree(start);
    setSystemName(thread->name);
    if (pthread_setspecific(threadKey, thread) != 0) PB_ABORT_MSG("failed to set thread-specific data");
    thread->threadFunc();
    if (pthread_setspecific(threadKey, nullptr) != 0) PB_ABORT_MSG("failed to release thread-specific data");

    auto endSignal = pb::retain(thread->endSignal);
    pbThreadRelease(thread);
    pbSignalAssert(endSignal.get());
    endSignal.reset();

    pbCounterDecrement(counter);
}

void *systemThreadMain(void *argument)
{
    pb___ExecEncapsulate(body, argument);
    return nullptr;
}

void initAttributes(pthread_attr_t *attr)
{
    if (pthread_attr_init(attr) != 0) PB_ABORT_MSG("failed to initialize thread attributes");
    if (pthread_attr_setdetachstate(attr, PTHREAD_CREATE_DETACHED) != 0)
        PB_ABORT_MSG("failed to set scheduling parameters");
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
    threadCounter = pbCounterCreate();
    pbCounterIncrement(threadCounter);
}

void pb___ThreadShutdown(void)
{
    pbCounterDecrement(threadCounter);
    pbCounterWaitZero(threadCounter);
    pbCounterRelease(threadCounter);
    threadCounter = nullptr;
    threadKeyCreated = false;
    if (pthread_key_delete(threadKey) != 0) PB_ABORT_MSG("failed to delete TLS key");
}

pbThread *pbThreadTrySpawn(pbString *name, PB_INT prio, pbThreadFunc threadFunc, pbObj *arg)
{
    PB_ASSERT(pbNameUpperCaseOk( name, PB_TRUE ));
    PB_ASSERT(PB_THREAD_PRIORITY_OK( prio ));
    PB_ASSERT(threadFunc);
    PB_ASSERT(threadCounter);

    auto thread = pb::adopt(pbThreadCreateObj());
    thread->monitor = pbMonitorCreate();
    thread->name = pbStringRetain(name);
    thread->priority = prio;
    thread->threadFunc = threadFunc;
    thread->argument = arg ? pbObjRetain(arg) : nullptr;
    thread->endSignal = pbSignalCreate();

    // The new thread's reference travels in start; body() releases it.
    Start *start = (Start *)pbMemAlloc(sizeof(Start));
    start->thread = pbThreadRetain(thread.get());
    start->counter = threadCounter;

    pthread_attr_t realtimeAttr, defaultAttr;
    initRealtimeAttributes(&realtimeAttr, prio);
    initAttributes(&defaultAttr);

    pbCounterIncrement(threadCounter);
    pthread_t handle;
    bool started = pthread_create(&handle, &realtimeAttr, systemThreadMain, start) == 0 ||
                   pthread_create(&handle, &defaultAttr, systemThreadMain, start) == 0;
    destroyAttributes(&realtimeAttr);
    destroyAttributes(&defaultAttr);
    if (!started) {
        // No thread took start: the reference it carried goes with it; the holder releases the creator's.
        pbCounterDecrement(threadCounter);
        pbThreadRelease(start->thread);
        pbMemFree(start);
        return nullptr;
    }
    // Only the creator reads the handle; the new thread never does.
    thread->handle = handle;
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
    pbSignalWait(thread->endSignal);
}

pbThread *pbThreadThis(void)
{
    if (!threadKeyCreated) return nullptr;
    pbThread *thread = (pbThread *)pthread_getspecific(threadKey);
    return thread ? pbThreadRetain(thread) : nullptr;
}

}  // extern "C"

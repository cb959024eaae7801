/* Processes. The three flags change only by atomic read-modify-write: the rerun request is set
   before extScheduled is tried and tested again after extScheduled is cleared, so no request is
   lost and none leads to a second concurrent run. The lock guards only the statistics fields. */
#include "pb/exec/pb_exec_list_private.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_private.h"
#include "pb/exec/pb_process_statistics_interval_private.h"

#include "pb/base/pb_barrier.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_encapsulate_private.h"
#include "pb/exec/pb_exec_process_stats.h"
#include "pb/exec/pb_exec_process_stats_private.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_domain_private.h"
#include "pb/exec/pb_process_statistics.h"
#include "pb/exec/pb_process_statistics_private.h"
#include "pb/exec/pb_process_statistics_db.h"
#include "pb/exec/pb_process_statistics_db_private.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_system.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_unique_private.h"

struct pbProcess {
    pbObj obj;
    pb___Lock lock;
    pbProcessDomain *domain;
    PB_INT fixDomainToken;
    PB_BOOL trailOptimization;
    PB_BOOL maintainStatistics;
    pbString *name;
    pbIdentifier *identifier;
    /* The domain thread it runs on for its life. */
    PB_INT thread;
    int32_t rerunRequest;
    int32_t extScheduled;
    int32_t halted;
    pbSignal *endSignal;
    pbProcessFunc func;
    pbObj *argument;
    pb___ExecListItem intListItem;
    PB_INT scheduledSince;
    PB_INT executingSince;
    PB_INT creationTimestamp;
    pb___ExecProcessStats sinceCreation;
    PB_INT resetTimestamp;
    pb___ExecProcessStats sinceReset;
};

namespace {

bool compareExchange(int32_t *flag, int32_t expected, int32_t desired)
{
    return __atomic_compare_exchange_n(flag, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void processFree(pbObj *obj)
{
    pbProcess *prc = (pbProcess *)obj;
    pb___ExecListItemFinalize(&prc->intListItem);
    // A process that never ran its halted run leaves its thread only now.
    if (prc->func) pb___ProcessDomainUnplaceProcess(prc->domain, prc->thread);
    if (prc->argument) pbObjRelease(prc->argument);
    if (prc->endSignal) pbSignalRelease(prc->endSignal);
    if (prc->identifier) pbIdentifierRelease(prc->identifier);
    if (prc->name) pbStringRelease(prc->name);
    if (prc->domain) pbProcessDomainRelease(prc->domain);
    pb___LockFinalize(&prc->lock);
}

pbString *processToString(pbObj *obj) { return pbStringRetain(((pbProcess *)obj)->name); }

/* Queues the process (the queue owns one reference): on the calling thread with trail
   optimisation when that is a thread of the process's domain, else through the domain. */
void enqueue(pbProcess *prc)
{
    if (prc->trailOptimization && pb___exec_block.processDomainToken == prc->fixDomainToken)
        pb___ExecListAppendItem(&pb___exec_block.processQueue, &prc->intListItem);
    else
        pb___ProcessDomainScheduleProcess(prc->domain, prc->thread, &prc->intListItem);
}

}  // namespace

#define PB___ATOMIC_BOOL_COMPARE_EXCHANGE(flag, expected, desired) compareExchange((flag), (expected), (desired))

PB_TYPE_DEFINE(pb, PB_PROCESS, pbProcess, pbProcess, processFree, nullptr, processToString);

namespace {

/* thread: the index of the domain's thread to run on, or -1 for the least busy one. */
pbProcess *processCreate(pbProcessDomain *dom, PB_INT thread, pbProcessFunc pf, pbObj *argument, pbString *name)
{
    PB_ASSERT(dom);
    PB_ASSERT(pf);
    PB_ASSERT(pbNameOk( name, PB_TRUE ));

    pbProcess *prc = pbProcessCreateObj();
    pb___LockInitialize(&prc->lock);
    prc->domain = pbProcessDomainRetain(dom);
    prc->fixDomainToken = pb___ProcessDomainToken(dom);
    prc->trailOptimization = pbProcessDomainTrailOptimization(dom);
    prc->maintainStatistics = pbProcessDomainMaintainStatistics(dom);
    prc->name = pbStringRetain(name);
    prc->identifier = pbIdentifierCreate();
    prc->thread = thread < 0 ? pb___ProcessDomainPlaceProcess(dom) : pb___ProcessDomainPlaceProcessOn(dom, thread);
    prc->endSignal = pbSignalCreate();
    prc->func = pf;
    prc->argument = argument ? pbObjRetain(argument) : nullptr;
    pb___ExecListItemInitialize(&prc->intListItem, pbProcessObj(prc));
    prc->scheduledSince = -1;
    prc->executingSince = -1;
    prc->creationTimestamp = pb___Timestamp();
    prc->resetTimestamp = prc->creationTimestamp;
    if (prc->maintainStatistics) pb___ProcessStatisticsDbRegisterProcess(prc);
    return prc;
}

}  // namespace

extern "C" {

pbProcess *pbProcessCreateWithDomain(pbProcessDomain *dom, pbProcessFunc pf, pbObj *argument, pbString *name)
{
    return processCreate(dom, -1, pf, argument, name);
}

pbProcess *pbProcessCreate(PB_INT priority, pbProcessFunc pf, pbObj *argument, pbString *name)
{
    auto dom = pb::adopt(pb___ProcessSystemDomainForPriority(priority));
    return pbProcessCreateWithDomain(dom.get(), pf, argument, name);
}

pbProcess *pb___ProcessCreate(PB_INT priority, pbProcessFunc pf, pbObj *argument, const char *name)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, -1));
    return pbProcessCreate(priority, pf, argument, nameString.get());
}

pbProcess *pb___ProcessCreateWithDomain(pbProcessDomain *dom, pbProcessFunc pf, pbObj *argument, const char *name)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, -1));
    return pbProcessCreateWithDomain(dom, pf, argument, nameString.get());
}

pbProcess *pb___ProcessCreateBeside(pbProcess *beside, pbProcessFunc pf, pbObj *argument, const char *name)
{
    PB_ASSERT(beside);
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, -1));
    return processCreate(beside->domain, beside->thread, pf, argument, nameString.get());
}

pbProcessDomain *pbProcessGetDomain(pbProcess *prc)
{
    PB_ASSERT(prc);
    return pbProcessDomainRetain(prc->domain);
}

pbString *pbProcessName(pbProcess *prc)
{
    PB_ASSERT(prc);
    return pbStringRetain(prc->name);
}

pbIdentifier *pbProcessIdentifier(pbProcess *prc)
{
    PB_ASSERT(prc);
    return pbIdentifierRetain(prc->identifier);
}

PB_BOOL pb___ProcessMaintainStatistics(pbProcess *prc)
{
    PB_ASSERT(prc);
    return prc->maintainStatistics;
}

pbProcessStatistics *pbProcessTryGatherStatistics(pbProcess *prc, PB_INT flags)
{
    PB_ASSERT(prc);
    if (!prc->maintainStatistics) return nullptr;
    const bool sinceCreation = flags & PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION;
    const bool sinceReset = flags & PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET;
    const bool reset = sinceReset && (flags & PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET_RESET);
    PB_INT now, creationTimestamp, resetTimestamp, scheduledSince, executingSince;
    pb___ExecProcessStats creationStats{}, resetStats{};
    {
        pb::LockGuard guard(&prc->lock);
        now = pb___Timestamp();
        creationTimestamp = prc->creationTimestamp;
        resetTimestamp = prc->resetTimestamp;
        scheduledSince = prc->scheduledSince;
        executingSince = prc->executingSince;
        if (sinceCreation) creationStats = prc->sinceCreation;
        if (sinceReset) resetStats = prc->sinceReset;
        if (reset) {
            prc->resetTimestamp = now;
            pb___ExecProcessStatsReset(&prc->sinceReset);
        }
    }
    pb::Ref<pbProcessStatisticsInterval> creationInterval, resetInterval;
    if (sinceCreation)
        creationInterval = pb::adopt(pb___ProcessStatisticsIntervalCreateWithStats(creationTimestamp, now, &creationStats));
    if (sinceReset)
        resetInterval = pb::adopt(pb___ProcessStatisticsIntervalCreateWithStats(resetTimestamp, now, &resetStats));
    auto domainName = pb::adopt(pbProcessDomainName(prc->domain));
    return pb___ProcessStatisticsCreate(prc->identifier, domainName.get(), prc->thread, now, creationTimestamp,
                                        scheduledSince, executingSince, creationInterval.get(), resetInterval.get());
}

void pbProcessSchedule(pbProcess *prc)
{
    PB_ASSERT(prc);
    compareExchange(&prc->rerunRequest, 0, 1);
    // Already queued or running: the rerun request makes it run once more.
    if (!compareExchange(&prc->extScheduled, 0, 1)) return;
    // Cleared by exchange: a request made since the test above is taken up, with the writes its
    // maker did before, by the run now queued; a plain store would order neither.
    __atomic_exchange_n(&prc->rerunRequest, 0, __ATOMIC_ACQ_REL);
    if (prc->maintainStatistics) {
        pb::LockGuard guard(&prc->lock);
        prc->scheduledSince = pb___Timestamp();
    }
    pbProcessRetain(prc);
    enqueue(prc);
}

void pbProcessHalt(pbProcess *prc)
{
    PB_ASSERT(prc);
    if (!compareExchange(&prc->halted, 0, 1)) return;
    pbProcessSchedule(prc);
}

PB_BOOL pbProcessHalted(pbProcess *prc)
{
    PB_ASSERT(prc);
    return __atomic_load_n(&prc->halted, __ATOMIC_ACQUIRE) ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbProcessEnd(pbProcess *prc)
{
    PB_ASSERT(prc);
    return pbSignalAsserted(prc->endSignal);
}

void pbProcessEndAddSignalable(pbProcess *prc, pbSignalable *sigb)
{
    PB_ASSERT(prc);
    pbSignalAddSignalable(prc->endSignal, sigb);
}

void pbProcessEndDelSignalable(pbProcess *prc, pbSignalable *sigb)
{
    PB_ASSERT(prc);
    pbSignalDelSignalable(prc->endSignal, sigb);
}

void pb___ProcessEndWait(pbProcess *prc)
{
    PB_ASSERT(prc);
    PB_ASSERT(pb___exec_block.processDomainToken == PB___UNIQUE_INVALID);
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pbSignalAddBarrier(prc->endSignal, barrier.get());
    pbBarrierPass(barrier.get());
    pbSignalDelBarrier(prc->endSignal, barrier.get());
}

PB_BOOL pb___ProcessInProcess(void)
{
    PB_ASSERT(pb___exec_block.magicNumber == 0xDEADBEEF);
    return pb___exec_block.processDomainToken != PB___UNIQUE_INVALID;
}

void pb___ProcessExecute(pbProcess *process)
{
    PB_ASSERT(process);
    PB_ASSERT(pb___exec_block.processDomainToken == process->fixDomainToken);
    PB_ASSERT(pb___ExecListRemoveFirstItem( &pb___exec_block.processQueue ) == &process->intListItem);

    // A request made before this run began is served by it. Cleared by exchange, and only when
    // set (a locked instruction costs): a store may land after the halted test below has read,
    // and so wipe the request of a halt the run did not see, which then never gets its final run.
    if (__atomic_load_n(&process->rerunRequest, __ATOMIC_ACQUIRE))
        __atomic_exchange_n(&process->rerunRequest, 0, __ATOMIC_ACQ_REL);

    PB_INT endTime = -1;
    if (__atomic_load_n(&process->halted, __ATOMIC_ACQUIRE)) {
        // Only the first halted run ends the process: a schedule request racing with the halt
        // brings a second one, which must not count the process in its past group again.
        if (process->func && process->maintainStatistics) {
            {
                pb::LockGuard guard(&process->lock);
                process->scheduledSince = -1;
                process->executingSince = -1;
            }
            // Unregistering gathers under the process lock, which is not recursive.
            pb___ProcessStatisticsDbUnregisterProcess(process);
        }
        // Off its thread before the end shows, so a process made after the end may take the thread.
        if (process->func) pb___ProcessDomainUnplaceProcess(process->domain, process->thread);
        pbSignalAssert(process->endSignal);
        process->func = nullptr;
        pb::replace(&process->argument, nullptr);
    } else {
        PB_INT start = pb___Timestamp();
        pb___exec_block.cachedTimestamp = start;
        if (process->maintainStatistics) {
            pb::LockGuard guard(&process->lock);
            process->executingSince = start;
        }
        process->func(process->argument);
        pb___exec_block.cachedTimestamp = 0;
        if (process->maintainStatistics) {
            pb::LockGuard guard(&process->lock);
            endTime = pb___Timestamp();
            PB_INT latency = process->scheduledSince >= 0 ? pbTimestampDiff(process->executingSince, process->scheduledSince) : 0;
            PB_INT runtime = pbTimestampDiff(endTime, process->executingSince);
            pb___ExecProcessStatsUpdate(&process->sinceCreation, latency, runtime);
            pb___ExecProcessStatsUpdate(&process->sinceReset, latency, runtime);
            process->scheduledSince = -1;
            process->executingSince = -1;
        }
    }

    if (!compareExchange(&process->rerunRequest, 1, 0)) {
        PB_ASSERT(PB___ATOMIC_BOOL_COMPARE_EXCHANGE( &process->extScheduled, PB_TRUE, PB_FALSE ));
        // A request between the first test and the clearing of extScheduled is served here,
        // unless a later one has queued the process itself in the meantime.
        if (!compareExchange(&process->rerunRequest, 1, 0) || !compareExchange(&process->extScheduled, 0, 1)) {
            pbProcessRelease(process);
            return;
        }
    }

    // Running again keeps the queue's reference.
    if (process->maintainStatistics) {
        pb::LockGuard guard(&process->lock);
        process->scheduledSince = endTime;
    }
    enqueue(process);
}

}  // extern "C"

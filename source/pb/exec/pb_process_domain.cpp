/* Process domains. */
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_domain_private.h"

#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/exec/pb_process_thread_private.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_lock.h"

// Owns a fixed set of threads and decides which of them a process runs on. Creation settles each
// setting from the options or else the fallback, takes a token and starts the threads with it. A
// process is then placed on a thread index, which raises that thread's count, has its list item
// scheduled there as often as needed, and is unplaced once at its end. After creation only
// processCounts changes, so the other fields are read without the lock.
struct pbProcessDomain {
    pbObj obj;
    pbProcessDomainOptions *options;
    pbString *name;
    PB_INT threadCount;
    PB_INT threadPriority;
    PB_BOOL trailOptimization;
    PB_BOOL maintainStatistics;
    // A process compares this with the token in the running thread's block to tell whether it is
    // on a thread of its own domain.
    PB_INT token;
    pb___ProcessThread *threads[PB___PROCESS_DOMAIN_MAX_THREADS];
    /* Guards processCounts. */
    pb___Lock lock;
    /* Live processes placed on each thread. */
    PB_INT processCounts[PB___PROCESS_DOMAIN_MAX_THREADS];
};

namespace {

// Also cleans up after a failed creation, hence the null tests: if the third of four threads does
// not start, slots 0 and 1 are halted and released and the others skipped.
void domainFree(pbObj *obj)
{
    pbProcessDomain *dom = (pbProcessDomain *)obj;
    // In index order; a domain freed on one of its own threads does not join that one.
    for (pb___ProcessThread *thread : dom->threads)
        if (thread) pb___ProcessThreadHalt(thread);
    for (pb___ProcessThread *thread : dom->threads)
        if (thread) pb___ProcessThreadRelease(thread);
    if (dom->options) pbProcessDomainOptionsRelease(dom->options);
    if (dom->name) pbStringRelease(dom->name);
    pb___LockFinalize(&dom->lock);
}

pbString *domainToString(pbObj *obj) { return pbStringRetain(((pbProcessDomain *)obj)->name); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_PROCESS_DOMAIN, pbProcessDomain, pbProcessDomain, domainFree, nullptr, domainToString);

extern "C" {

pbProcessDomain *pbProcessDomainTryCreateWithFallback(pbProcessDomainOptions *opt, pbString *name,
                                                      PB_INT fallbackThreadCount, PB_INT fallbackThreadPriority,
                                                      PB_BOOL fallbackTrailOptimization,
                                                      PB_BOOL fallbackMaintainStatistics)
{
    PB_ASSERT(opt);
    PB_ASSERT(pbNameUpperCaseOk( name, PB_TRUE ));
    PB_ASSERT(fallbackThreadCount >= 1);
    PB_ASSERT(PB_THREAD_PRIORITY_OK( fallbackThreadPriority ));

    auto dom = pb::adopt(pbProcessDomainCreateObj());
    // Set up before any early return, since domainFree finalizes it.
    pb___LockInitialize(&dom->lock);
    dom->options = pbProcessDomainOptionsRetain(opt);
    dom->name = pbStringRetain(name);
    PB_INT count = pbProcessDomainOptionsHasThreadCount(opt) ? pbProcessDomainOptionsThreadCount(opt)
                                                             : fallbackThreadCount;
    // Keeps every later index inside the two arrays: a count of 0 becomes 1, and one above the
    // maximum is cut to it.
    dom->threadCount = pbIntConstrain(count, 1, PB___PROCESS_DOMAIN_MAX_THREADS);
    dom->threadPriority = pbProcessDomainOptionsHasThreadPriority(opt) ? pbProcessDomainOptionsThreadPriority(opt)
                                                                       : fallbackThreadPriority;
    dom->trailOptimization = pbProcessDomainOptionsHasTrailOptimization(opt)
                                 ? pbProcessDomainOptionsTrailOptimization(opt)
                                 : (fallbackTrailOptimization ? PB_TRUE : PB_FALSE);
    dom->maintainStatistics = pbProcessDomainOptionsHasMaintainStatistics(opt)
                                  ? pbProcessDomainOptionsMaintainStatistics(opt)
                                  : (fallbackMaintainStatistics ? PB_TRUE : PB_FALSE);
    // Must be set before the loop, which hands it to each thread.
    dom->token = pb___ObjUnique(pbProcessDomainObj(dom.get()));

    for (PB_INT i = 0; i < dom->threadCount; i++) {
        auto threadName = pb::adopt(pbStringCreateFromFormatCstr("%s_%.*A", -1, name, dom->threadCount - 1, i));
        dom->threads[i] = pb___ProcessThreadTryCreate(threadName.get(), dom->threadPriority, dom->token);
        // The free function halts and joins the threads already started.
        if (!dom->threads[i]) return nullptr;
    }
    // Gives the one reference to the caller; without this, leaving the scope would free the new
    // domain.
    return dom.release();
}

pbProcessDomain *pbProcessDomainTryCreate(pbProcessDomainOptions *opt, pbString *name)
{
    return pbProcessDomainTryCreateWithFallback(opt, name, 1, PB_THREAD_PRIORITY_NORMAL, PB_FALSE, PB_FALSE);
}

pbProcessDomainOptions *pbProcessDomainGetOptions(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    return pbProcessDomainOptionsRetain(dom->options);
}

pbString *pbProcessDomainName(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    return pbStringRetain(dom->name);
}

// The count after clamping, which can differ from the one in the options.
PB_INT pbProcessDomainThreadCount(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    return dom->threadCount;
}

PB_INT pbProcessDomainThreadPriority(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    return dom->threadPriority;
}

PB_BOOL pbProcessDomainTrailOptimization(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    return dom->trailOptimization;
}

PB_BOOL pbProcessDomainMaintainStatistics(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    return dom->maintainStatistics;
}

PB_INT pb___ProcessDomainToken(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    return dom->token;
}

// Picks by number of live processes, not by how busy they are. The strict comparison gives ties to
// the lowest index: counts 2, 1, 1 yield thread 1, and the next call, seeing 2, 2, 1, yields
// thread 2.
PB_INT pb___ProcessDomainPlaceProcess(pbProcessDomain *dom)
{
    PB_ASSERT(dom);
    pb::LockGuard guard(&dom->lock);
    PB_INT least = 0;
    for (PB_INT i = 1; i < dom->threadCount; i++)
        if (dom->processCounts[i] < dom->processCounts[least]) least = i;
    dom->processCounts[least]++;
    return least;
}

// Ignores the balance but still counts the process, so later placements take it into account.
PB_INT pb___ProcessDomainPlaceProcessOn(pbProcessDomain *dom, PB_INT thread)
{
    PB_ASSERT(dom);
    PB_ASSERT(thread >= 0 && thread < dom->threadCount);
    pb::LockGuard guard(&dom->lock);
    dom->processCounts[thread]++;
    return thread;
}

// Needs exactly one call per placement: a second would take away another process's count or fail
// the assert below.
void pb___ProcessDomainUnplaceProcess(pbProcessDomain *dom, PB_INT thread)
{
    PB_ASSERT(dom);
    PB_ASSERT(thread >= 0 && thread < dom->threadCount);
    pb::LockGuard guard(&dom->lock);
    PB_ASSERT(dom->processCounts[thread] > 0);
    dom->processCounts[thread]--;
}

// Takes no lock, as the threads array stays unchanged once creation has returned the domain.
void pb___ProcessDomainScheduleProcess(pbProcessDomain *dom, PB_INT thread, pb___ExecListItem *item)
{
    PB_ASSERT(dom);
    PB_ASSERT(thread >= 0 && thread < dom->threadCount);
    pb___ProcessThreadScheduleProcess(dom->threads[thread], item);
}

}  // extern "C"

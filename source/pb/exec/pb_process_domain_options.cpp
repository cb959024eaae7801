/* Process domain options. */
#include "pb/exec/pb_process_domain_options.h"

#include "pb/base/pb_string.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct pbProcessDomainOptions {
    pbObj obj;
    PB_INT threadCount;
    PB_INT threadPriority;
    PB_BOOL hasTrailOptimization;
    PB_BOOL trailOptimization;
    PB_BOOL hasMaintainStatistics;
    PB_BOOL maintainStatistics;
};

PB_TYPE_DEFINE(pb, PB_PROCESS_DOMAIN_OPTIONS, pbProcessDomainOptions, pbProcessDomainOptions, nullptr, nullptr,
               nullptr);

namespace {

void makePrivate(pbProcessDomainOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    pb::makePrivate(opt, pbProcessDomainOptionsCreateFrom);
}

}  // namespace

extern "C" {

pbProcessDomainOptions *pbProcessDomainOptionsCreate(void)
{
    pbProcessDomainOptions *opt = pbProcessDomainOptionsCreateObj();
    opt->threadCount = -1;
    opt->threadPriority = -1;
    return opt;
}

pbProcessDomainOptions *pbProcessDomainOptionsCreateFrom(pbProcessDomainOptions *source)
{
    PB_ASSERT(source);
    pbProcessDomainOptions *opt = pbProcessDomainOptionsCreateObj();
    opt->threadCount = source->threadCount;
    opt->threadPriority = source->threadPriority;
    opt->hasTrailOptimization = source->hasTrailOptimization;
    opt->trailOptimization = source->trailOptimization;
    opt->hasMaintainStatistics = source->hasMaintainStatistics;
    opt->maintainStatistics = source->maintainStatistics;
    return opt;
}

PB_INT pbProcessDomainOptionsThreadCount(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->threadCount;
}

PB_BOOL pbProcessDomainOptionsHasThreadCount(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->threadCount != -1;
}

void pbProcessDomainOptionsSetThreadCount(pbProcessDomainOptions **opt, PB_INT count)
{
    PB_ASSERT(count >= 1);
    makePrivate(opt);
    (*opt)->threadCount = count;
}

void pbProcessDomainOptionsDelThreadCount(pbProcessDomainOptions **opt)
{
    makePrivate(opt);
    (*opt)->threadCount = -1;
}

PB_INT pbProcessDomainOptionsThreadPriority(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->threadPriority;
}

PB_BOOL pbProcessDomainOptionsHasThreadPriority(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->threadPriority != -1;
}

void pbProcessDomainOptionsSetThreadPriority(pbProcessDomainOptions **opt, PB_INT priority)
{
    PB_ASSERT(PB_THREAD_PRIORITY_OK( priority ));
    makePrivate(opt);
    (*opt)->threadPriority = priority;
}

void pbProcessDomainOptionsDelThreadPriority(pbProcessDomainOptions **opt)
{
    makePrivate(opt);
    (*opt)->threadPriority = -1;
}

PB_BOOL pbProcessDomainOptionsTrailOptimization(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->trailOptimization;
}

PB_BOOL pbProcessDomainOptionsHasTrailOptimization(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->hasTrailOptimization;
}

void pbProcessDomainOptionsSetTrailOptimization(pbProcessDomainOptions **opt, PB_BOOL trailOptimization)
{
    makePrivate(opt);
    (*opt)->hasTrailOptimization = PB_TRUE;
    (*opt)->trailOptimization = trailOptimization ? PB_TRUE : PB_FALSE;
}

void pbProcessDomainOptionsDelTrailOptimization(pbProcessDomainOptions **opt)
{
    makePrivate(opt);
    (*opt)->hasTrailOptimization = PB_FALSE;
    (*opt)->trailOptimization = PB_FALSE;
}

PB_BOOL pbProcessDomainOptionsMaintainStatistics(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->maintainStatistics;
}

PB_BOOL pbProcessDomainOptionsHasMaintainStatistics(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    return opt->hasMaintainStatistics;
}

void pbProcessDomainOptionsSetMaintainStatistics(pbProcessDomainOptions **opt, PB_BOOL maintainStatistics)
{
    makePrivate(opt);
    (*opt)->hasMaintainStatistics = PB_TRUE;
    (*opt)->maintainStatistics = maintainStatistics ? PB_TRUE : PB_FALSE;
}

void pbProcessDomainOptionsDelMaintainStatistics(pbProcessDomainOptions **opt)
{
    makePrivate(opt);
    (*opt)->hasMaintainStatistics = PB_FALSE;
    (*opt)->maintainStatistics = PB_FALSE;
}

pbStore *pbProcessDomainOptionsStore(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    auto store = pb::adopt(pbStoreCreate());
    if (opt->threadCount != -1) pbStoreSetValueIntCstr(store.ptr(), "threadCount", -1, opt->threadCount);
    if (opt->threadPriority != -1) {
        auto name = pb::adopt(pbThreadPriorityToString(opt->threadPriority));
        pbStoreSetValueCstr(store.ptr(), "threadPriority", -1, name.get());
    }
    if (opt->hasTrailOptimization)
        pbStoreSetValueBoolCstr(store.ptr(), "trailOptimization", -1, opt->trailOptimization);
    if (opt->hasMaintainStatistics)
        pbStoreSetValueBoolCstr(store.ptr(), "maintainStatistics", -1, opt->maintainStatistics);
    return store.release();
}

pbProcessDomainOptions *pbProcessDomainOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    PB_INT count = 0;
    if (pbStoreValueIntCstr(store, &count, "threadCount", -1) && count > 0)
        pbProcessDomainOptionsSetThreadCount(opt.ptr(), count);
    if (auto name = pb::adopt(pbStoreValueCstr(store, "threadPriority", -1))) {
        PB_INT priority = pbThreadPriorityFromString(name.get());
        if (PB_THREAD_PRIORITY_OK( priority )) pbProcessDomainOptionsSetThreadPriority(opt.ptr(), priority);
    }
    PB_BOOL value = PB_FALSE;
    if (pbStoreValueBoolCstr(store, &value, "trailOptimization", -1))
        pbProcessDomainOptionsSetTrailOptimization(opt.ptr(), value);
    if (pbStoreValueBoolCstr(store, &value, "maintainStatistics", -1))
        pbProcessDomainOptionsSetMaintainStatistics(opt.ptr(), value);
    return opt.release();
}

}  // extern "C"

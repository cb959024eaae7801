/* The condition handle, which halts its implementation when the last reference goes, and the sort
   backend of CS_CONDITION. */
#include "cs/condition/cs_condition.h"

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/condition/cs_condition_private.h"
#include "cs/cs_private.h"
#include "cs/sort/cs_sort_backend_table.h"

// Gives callers a handle that owns one implementation object and forwards each call to it after
// checking the handle. The implementation is made with the handle and stays the same for its
// lifetime, so the forwarding functions need no lock for the pointer. The same functions fill a
// constant table through which conditions are registered as a sort at startup and withdrawn at
// shutdown.
struct csCondition {
    pbObj obj;
    cs___ConditionImp *imp;
};

namespace {

void conditionFree(pbObj *obj)
{
    csCondition *cond = csConditionFrom(obj);
    if (!cond->imp) return;
    // Halt comes before release: release gives up just this handle's reference, and an
    // implementation held elsewhere would otherwise carry on without its owner.
    cs___ConditionImpHalt(cond->imp);
    cs___ConditionImpRelease(cond->imp);
}

// The arguments are matched by position, so their order has to follow the table's constructor.
constexpr cs::SortBackendTable kConditionSort(csConditionSort, csConditionCreate, csConditionOptions,
                                              csConditionSetOptions, csConditionOptionsCreate,
                                              csConditionOptionsRestore, csConditionOptionsStore,
                                              csConditionTraceCompleteAnchor, csConditionStatus);

}  // namespace

PB_TYPE_DEFINE(cs, CS_CONDITION, csCondition, csCondition, conditionFree, nullptr, nullptr);

extern "C" {

csCondition *csConditionCreate(struct csConditionOptions *opt, trAnchor *optionalAnchor)
{
    PB_ASSERT(opt);
    csCondition *cond = csConditionCreateObj();
    // The handle takes over the reference that this call returns, and conditionFree gives it back.
    cond->imp = cs___ConditionImpCreate(opt, optionalAnchor);
    return cond;
}

struct csConditionOptions *csConditionOptions(csCondition *cond)
{
    PB_ASSERT(cond);
    return cs___ConditionImpOptions(cond->imp);
}

void csConditionSetOptions(csCondition *cond, struct csConditionOptions *opt)
{
    PB_ASSERT(cond);
    cs___ConditionImpSetOptions(cond->imp, opt);
}

PB_BOOL csConditionValue(csCondition *cond)
{
    PB_ASSERT(cond);
    return cs___ConditionImpValue(cond->imp);
}

void csConditionUpdateAddSignalable(csCondition *cond, pbSignalable *sigb)
{
    PB_ASSERT(cond);
    cs___ConditionImpUpdateAddSignalable(cond->imp, sigb);
}

void csConditionUpdateDelSignalable(csCondition *cond, pbSignalable *sigb)
{
    PB_ASSERT(cond);
    cs___ConditionImpUpdateDelSignalable(cond->imp, sigb);
}

csStatus *csConditionStatus(csCondition *cond)
{
    PB_ASSERT(cond);
    return cs___ConditionImpStatus(cond->imp);
}

void csConditionTraceCompleteAnchor(csCondition *cond, trAnchor *anchor)
{
    PB_ASSERT(cond);
    cs___ConditionImpTraceCompleteAnchor(cond->imp, anchor);
}

// The table is a template argument, so startup and shutdown must name the same one to form a pair.
void cs___ConditionCsStartup(void) { cs::sortBackendStartup<kConditionSort>(); }

void cs___ConditionCsShutdown(void) { cs::sortBackendShutdown<kConditionSort>(); }

}  // extern "C"

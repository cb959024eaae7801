/* Alerts. Setting fires the registrations made while the alert was unset, then drops them;
   an owner that wants to hear of the next change registers again. */
#include "pb/base/pb_alert.h"

#include "pb/base/pb_alertable_private.h"
#include "pb/base/pb_obj_set_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_lock.h"

// Keeps a flag together with the implementations to fire when it next goes from unset to set.
// pbAlertAddAlertable stores an implementation while the flag is 0 and fires it on the spot when
// it is 1; pbAlertSet takes the stored ones out and fires them. Both work under the lock, so a
// registration made during a set is either in the batch being fired or finds the flag already 1.
struct pbAlert {
    pbObj obj;
    pb___Lock lock;
    int32_t set;
    pb::RegistrationSet alertables;
};

namespace {

void fireAlertable(pbObj *obj) { pb___AlertableImpFire((pb___AlertableImplementation *)obj); }

void alertFree(pbObj *obj)
{
    pbAlert *al = (pbAlert *)obj;
    pb::registrationSetClear(&al->alertables);
    pb___LockFinalize(&al->lock);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_ALERT, pbAlert, pbAlert, alertFree, nullptr, nullptr);

extern "C" {

pbAlert *pbAlertCreate(void)
{
    pbAlert *al = pbAlertCreateObj();
    pb___LockInitialize(&al->lock);
    al->alertables = pb::RegistrationSet{};
    return al;
}

PB_BOOL pbAlertIsSet(pbAlert *al)
{
    PB_ASSERT(al);
    return __atomic_load_n(&al->set, __ATOMIC_ACQUIRE) != 0;
}

void pbAlertSet(pbAlert *al)
{
    PB_ASSERT(al);
    pb::RegistrationSet fired;
    {
        pb::LockGuard guard(&al->lock);
        int32_t expected = 0;
        // Only the change from 0 to 1 goes on: a second set with no unset between finds 1 and
        // returns without firing.
        if (!__atomic_compare_exchange_n(&al->set, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
        fired = pb::registrationSetTake(&al->alertables);
        pb::registrationSetForEach(fired, fireAlertable);
    }
    // Cleared after the guard's scope, so the taken registrations are not let go under the alert's
    // lock.
    pb::registrationSetClear(&fired);
}

void pbAlertUnset(pbAlert *al)
{
    PB_ASSERT(al);
    __atomic_store_n(&al->set, 0, __ATOMIC_RELEASE);
}

void pbAlertAddAlertable(pbAlert *al, pbAlertable *alb)
{
    PB_ASSERT(al);
    PB_ASSERT(alb);
    auto imp = pb::adopt(pb___AlertableImp(alb));
    pb::LockGuard guard(&al->lock);
    if (pbAlertIsSet(al)) fireAlertable(imp.obj());
    else pb::registrationSetAdd(&al->alertables, imp.obj());
}

PB_BOOL pb___AlertSoleBarrier(pbAlert *al, pbBarrier *barrier)
{
    PB_ASSERT(al);
    PB_ASSERT(barrier);
    pb::LockGuard guard(&al->lock);
    if (pbAlertIsSet(al)) return PB_FALSE;
    const pb::RegistrationSet &set = al->alertables;
    const PB_INT more = set.more ? set.more->length : 0;
    // Exactly one over both places: a filled slot plus one item in more gives 2 and fails, an
    // empty slot plus one item gives 1 and items[0] is examined.
    if ((set.slot ? 1 : 0) + more != 1) return PB_FALSE;
    pb___Target *target = &((pb___AlertableImplementation *)(set.slot ? set.slot : set.more->items[0]))->target;
    pb::LockGuard targetGuard(&target->lock);
    return target->barrier == barrier ? PB_TRUE : PB_FALSE;
}

PB_BOOL pb___AlertHasAlertables(pbAlert *al)
{
    PB_ASSERT(al);
    pb::LockGuard guard(&al->lock);
    return pb::registrationSetEmpty(al->alertables) ? PB_FALSE : PB_TRUE;
}

void pbAlertDelAlertable(pbAlert *al, pbAlertable *alb)
{
    PB_ASSERT(al);
    PB_ASSERT(alb);
    auto imp = pb::adopt(pb___AlertableImp(alb));
    // pbAlertSet fires while holding this lock, so a removal waits for a firing in progress to
    // end.
    pb::LockGuard guard(&al->lock);
    pb::registrationSetDel(&al->alertables, imp.obj());
}

}  // extern "C"

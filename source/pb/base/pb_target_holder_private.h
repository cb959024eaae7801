/* Signalables and alertables have one shape, written once here. The public object holds
   an implementation object whose target the signal or alert fires; signals and alerts keep only
   the implementation, so a registration does not keep the public object alive, and freeing the
   public object halts the target, so registrations that outlive it fire nothing. */
#pragma once

#include "pb/base/pb_event_queue_private.h"
#include "pb/base/pb_target_private.h"
#include "pb/runtime/pb_ref.h"

namespace pb {

/* The implementation object: a header and a target. */
template <class Imp>
struct TargetImp {
    static void free(pbObj *obj) { pb___TargetFinalize(&((Imp *)obj)->target); }

    static void fire(Imp *imp)
    {
        PB_ASSERT(imp);
        pb___TargetFire(&imp->target);
    }

    static void halt(Imp *imp)
    {
        PB_ASSERT(imp);
        pb___TargetHalt(&imp->target);
    }
};

/* The public object: a header and its implementation. createHolder is the type's typed create,
   createImp the implementation's. */
template <class Holder, class Imp, Holder *(*createHolder)(), Imp *(*createImp)()>
struct TargetHolder {
    static void free(pbObj *obj)
    {
        Holder *holder = (Holder *)obj;
        pb___TargetHalt(&holder->imp->target);
        pbObjRelease((pbObj *)holder->imp);
    }

    static Holder *withProcess(pbProcess *prc)
    {
        PB_ASSERT(prc);
        return create([&](pb___Target *target) { pb___TargetInitWithProcess(target, prc); });
    }

    static Holder *withBarrier(pbBarrier *bar)
    {
        PB_ASSERT(bar);
        return create([&](pb___Target *target) { pb___TargetInitWithBarrier(target, bar); });
    }

    static Holder *withEventQueue(pbEventQueue *eq, pbObj *evt)
    {
        PB_ASSERT(eq);
        PB_ASSERT(evt);
        auto eqImp = pb::adopt(pb___EventQueueImp(eq));
        return create([&](pb___Target *target) { pb___TargetInitWithEventQueue(target, eqImp.get(), evt); });
    }

    static Holder *withSignal(pbSignal *sig)
    {
        PB_ASSERT(sig);
        return create([&](pb___Target *target) { pb___TargetInitWithSignal(target, sig); });
    }

    static Holder *withAlert(pbAlert *al)
    {
        PB_ASSERT(al);
        return create([&](pb___Target *target) { pb___TargetInitWithAlert(target, al); });
    }

    static Holder *withSignalFunc(pbSignalFunc sigf, pbObj *argument)
    {
        PB_ASSERT(sigf);
        return create([&](pb___Target *target) { pb___TargetInitWithSignalFunc(target, sigf, argument); });
    }

    /* The implementation, retained. */
    static Imp *imp(Holder *holder)
    {
        PB_ASSERT(holder);
        return (Imp *)pbObjRetain((pbObj *)holder->imp);
    }

    /* Fires the target at once. */
    static void fire(Holder *holder)
    {
        PB_ASSERT(holder);
        TargetImp<Imp>::fire(holder->imp);
    }

private:
    template <class Bind>
    static Holder *create(Bind bind)
    {
        Imp *imp = createImp();
        bind(&imp->target);
        Holder *holder = createHolder();
        holder->imp = imp;
        return holder;
    }
};

}  // namespace pb

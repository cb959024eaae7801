/* The control facade and its implementation, whose process on "MAIN" refreshes state and
   configuration version after every change of the registry or of the configuration. The
   implementation is the control's token in the registry. Lock order: the implementation's
   monitor, then the registry's region. */
#include "main/control/main_control.h"
#include "main/control/main_control_private.h"

#include "cs/config/cs_config.h"
#include "main/control/main_control_db_private.h"
#include "main/main_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Caches what the registry and the configuration say of one control and turns a change into a
// signal for that control's users. Creation registers the implementation and refreshes it once
// directly; later refreshes come from the process, woken through the signalable, or from calls
// that need a current value. They all go through main___ControlImpUpdateState under the monitor.
// The closure in the facade is given the halt function, which stops the process and unregisters
// the token.
struct main___ControlImp {
    pbObj obj;
    pbProcess *isProcess;
    pbSignalable *signalable;
    pbMonitor *monitor;
    PB_INT fixFlags;
    pbSignal *updateSignal;
    // True from a successful acquire to its release; halting asserts that it is false, so a
    // control must outlive the change it runs.
    PB_BOOL extWriteLockAcquired;
    PB_INT extState;
    PB_INT configVersion;
};

struct mainControl {
    pbObj obj;
    pb::Closure<main___ControlImp> imp;
};

namespace {

void impFree(pbObj *obj)
{
    main___ControlImp *imp = reinterpret_cast<main___ControlImp *>(obj);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
}

}  // namespace

PB_SORT_DEFINE(main, MAIN___CONTROL_IMP, .free = impFree);
PB_OBJ_CREATE_DEFINE(impCreateObj, main___ControlImp, main___sort_MAIN___CONTROL_IMP);

namespace {

pbObj *tokenOf(main___ControlImp *imp) { return &imp->obj; }

/* Under the monitor. */
void main___ControlImpUpdateState(main___ControlImp *imp)
{
    // Joining the signal comes before reading the state, here and for the version below: a change
    // between the two steps then wakes the process again, where the opposite order would miss it.
    main___ControlDbUpdateAddSignalable(imp->signalable);
    const PB_INT state = mainControlStateNormalize(main___ControlDbState(tokenOf(imp)));
    csConfigUpdateAddSignalable(imp->signalable);
    const PB_INT version = csConfigVersion();
    // The registry's signal fires for changes around other controls too, so users are woken only
    // if this control's own values moved.
    if (state == imp->extState && version == imp->configVersion) return;
    imp->extState = state;
    imp->configVersion = version;
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
}

void main___ControlImpProcessFunc(pbObj *argument)
{
    // Declared before the guard and so released after it: the monitor is left before a last
    // reference could free it.
    pb::Ref<main___ControlImp> imp = pb::retain(reinterpret_cast<main___ControlImp *>(argument));
    pb::MonitorGuard guard(imp->monitor);
    // A run may come after the halt, when the token has left the registry; it must not join the
    // signals again.
    if (!pbProcessHalted(imp->isProcess)) main___ControlImpUpdateState(imp.get());
}

void main___ControlImpHalt(main___ControlImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(!imp->extWriteLockAcquired);
    PB_ASSERT(!pbProcessHalted(imp->isProcess));
    pbProcessHalt(imp->isProcess);
    main___ControlDbUpdateDelSignalable(imp->signalable);
    csConfigUpdateDelSignalable(imp->signalable);
    main___ControlDbUnregister(tokenOf(imp));
}

main___ControlImp *impOf(mainControl *control)
{
    PB_ASSERT(control);
    return control->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(main, MAIN_CONTROL, mainControl, mainControl, pb::closureFree<&mainControl::imp>, nullptr, nullptr);

extern "C" {

mainControl *mainControlCreate(PB_INT flags)
{
    auto domain = pb::adopt(main___ModulePbProcessDomain());
    PB_ASSERT(domain);
    pb::Ref<main___ControlImp> imp = pb::adopt(impCreateObj());
    // Normalized, so mainControlFlags reports what the registry stores: 7 (WRITE, PREFERRED,
    // OVERRIDE) becomes 5, and 2 without WRITE becomes 0.
    imp->fixFlags = mainControlFlagsNormalize(flags);
    imp->monitor = pbMonitorCreate();
    imp->updateSignal = pbSignalCreate();
    imp->configVersion = -1;
    imp->isProcess = pb___ProcessCreateWithDomain(domain.get(), main___ControlImpProcessFunc, tokenOf(imp.get()),
                                                  "main___ControlImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->isProcess);
    main___ControlDbRegister(tokenOf(imp.get()), imp->fixFlags);
    // Runs on the caller's thread, and after registration because the registry reads the state
    // from the token's entry; it also joins both signals for the first time.
    main___ControlImpProcessFunc(tokenOf(imp.get()));
    pb::Ref<mainControl> control = pb::adopt(mainControlCreateObj());
    control->imp.adopt(imp.release(), main___ControlImpHalt);
    return control.release();
}

PB_INT mainControlFlags(mainControl *control) { return impOf(control)->fixFlags; }

PB_INT mainControlState(mainControl *control)
{
    main___ControlImp *imp = impOf(control);
    pb::MonitorGuard guard(imp->monitor);
    main___ControlImpUpdateState(imp);
    return imp->extState;
}

PB_INT mainControlConfigVersion(mainControl *control)
{
    main___ControlImp *imp = impOf(control);
    pb::MonitorGuard guard(imp->monitor);
    main___ControlImpUpdateState(imp);
    return imp->configVersion;
}

void mainControlUpdateAddSignalable(mainControl *control, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    main___ControlImp *imp = impOf(control);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

void mainControlUpdateDelSignalable(mainControl *control, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    main___ControlImp *imp = impOf(control);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->updateSignal, signalable);
}

PB_BOOL main___ControlTryAcquireWriteLock(mainControl *control)
{
    main___ControlImp *imp = impOf(control);
    pb::MonitorGuard guard(imp->monitor);
    // The control's own flag is tested first because the registry asserts that the writer is not
    // yet busy; a second attempt must end here.
    if (imp->extWriteLockAcquired || !main___ControlDbTrySetWriteBusy(tokenOf(imp))) return PB_FALSE;
    main___ControlImpUpdateState(imp);
    PB_ASSERT(imp->extState & MAIN_CONTROL_STATE_WRITE_ACTIVE);
    PB_ASSERT(imp->extState & MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY);
    imp->extWriteLockAcquired = PB_TRUE;
    return PB_TRUE;
}

void main___ControlReleaseWriteLock(mainControl *control)
{
    main___ControlImp *imp = impOf(control);
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(imp->extState & MAIN_CONTROL_STATE_WRITE_ACTIVE);
    PB_ASSERT(imp->extState & MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY);
    PB_ASSERT(imp->extWriteLockAcquired);
    // If a waiter takes over, the refresh below turns state 6 into 8, or into 24 when the waiter
    // has the higher priority; with no waiter it leaves 2.
    main___ControlDbClearWriteBusy(tokenOf(imp));
    main___ControlImpUpdateState(imp);
    PB_ASSERT(!(imp->extState & MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY));
    imp->extWriteLockAcquired = PB_FALSE;
}

}  // extern "C"

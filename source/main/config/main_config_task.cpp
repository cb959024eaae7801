/* The configuration task facade and its implementation, whose process on "MAIN" steps through
   the states of pb_states.h under the task's monitor. The process holds the implementation until
   it halts itself at its end, so a released task still finishes and releases the write lock. Lock
   order: the task's monitor, then the control's, then the registry's region. */
#include "main/config/main_config_task.h"
#include "main/config/main_config_task_private.h"

#include "cs/config/cs_config.h"
#include "cs/config/cs_config_store_internal.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "main/base/main_options.h"
#include "main/control/main_control.h"
#include "main/control/main_control_private.h"
#include "main/main_module.h"
#include "main/main_private.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode_error.h"
#include "pb/base/pb_store_decode_error_code.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_states.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace {

// Runs one configuration operation per task on the module's process domain. Creation fills the
// implementation and schedules its process, which starts at DISPATCH. A plain read goes straight
// to READ; the other types pass through WRITE_LOCK and come back to DISPATCH with the lock before
// their own step. A working step records a version or an end reason and moves on to END or ERROR,
// which give up the lock, assert the signals and halt the process. Callers follow the task through
// those signals and the result getters.
enum class Step : PB_INT { DISPATCH, WRITE_LOCK, READ, GATHER, SET, LOAD, SAVE, END, ERROR };

/* Anchor flags of a task's link below the module's stream. */
constexpr PB_INT kModuleAnchorFlags = 10;

}  // namespace

// Shared by the process and the facade's getters. What creation fills in and no step changes
// (type, control, argument, signals, trace stream) is read without the monitor; results, end
// reason and refusal are written by the steps and read under it.
struct main___ConfigTaskImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    // Schedules the process; registered on the control's updates while the task wants the write
    // lock.
    pbSignalable *signalable;
    pbMonitor *monitor;
    PB_INT type;
    mainControl *fixControl;
    // Null except for a task that sets a configuration.
    pbStore *fixArgConfig;
    // Exchanged atomically, outside the monitor, when the owner lets the task go.
    PB_BOOL extHalt;
    pbSignal *extEndSignal;
    pbSignal *extErrorSignal;
    // Filled by the READ step only; the other types report just a version.
    pbStore *extResultConfig;
    // -1 until a step succeeds, and still -1 after an error.
    PB_INT extResultConfigVersion;
    Step step;
    // True while this very task holds the control's write lock, so that the end steps know whether
    // to release it.
    PB_BOOL intWriteLock;
    // Set before a step returns ERROR; tells lock, load and save failures apart.
    PB_INT endReason;
    // Set only by a failed load, and null even then if there is nothing to say about a file.
    pbString *extLoadRefusal;
};

struct mainConfigTask {
    pbObj obj;
    pb::Closure<main___ConfigTaskImp> imp;
};

namespace {

void impFree(pbObj *obj)
{
    // The cast holds because obj is the first member; it has to stay there.
    main___ConfigTaskImp *imp = reinterpret_cast<main___ConfigTaskImp *>(obj);
    // A task that started is freed only after its end; one whose creation stopped early never ran.
    if (imp->process) {
        PB_ASSERT(pbSignalAsserted(imp->extEndSignal));
        PB_ASSERT(!imp->intWriteLock);
    }
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->fixControl, nullptr);
    pb::replace(&imp->fixArgConfig, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->extResultConfig, nullptr);
    pb::replace(&imp->extLoadRefusal, nullptr);
}

}  // namespace

PB_SORT_DEFINE(main, MAIN___CONFIG_TASK_IMP, .free = impFree);
PB_OBJ_CREATE_DEFINE(impCreateObj, main___ConfigTaskImp, main___sort_MAIN___CONFIG_TASK_IMP);
// Declared ahead because create() needs the object's constructor before the type definition
// further down.
PB_TYPE_CREATE_DECLARE(mainConfigTask, mainConfigTask);

namespace {

using Imp = main___ConfigTaskImp;

void notable(Imp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

void setVersion(Imp *imp, PB_INT version)
{
    // -1 means "no version" to the getters, so a negative version must not be stored.
    PB_ASSERT(version >= 0);
    imp->extResultConfigVersion = version;
}

// Runs twice for a type that writes: a load task first gets WRITE_LOCK, then, with intWriteLock
// set, LOAD.
Step dispatch(Imp *imp)
{
    // Reading changes nothing and needs no lock; read() asserts that none is held.
    if (imp->type == MAIN_CONFIG_TASK_TYPE_CONFIG) return Step::READ;
    if (!imp->intWriteLock) return Step::WRITE_LOCK;
    switch (imp->type) {
    case MAIN_CONFIG_TASK_TYPE_GATHER_CONFIG:
        return Step::GATHER;
    case MAIN_CONFIG_TASK_TYPE_SET_CONFIG:
        return Step::SET;
    case MAIN_CONFIG_TASK_TYPE_LOAD_CONFIG:
        return Step::LOAD;
    // Save is the only type left of the five created below. A further type without its own case
    // would land here and write the file.
    default:
        return Step::SAVE;
    }
}

/* Waits, without limit, while the control is the writer (another task of it holds the lock) or
   the waiter. */
Step writeLock(Imp *imp)
{
    PB_ASSERT(!imp->intWriteLock);
    // Registered before the attempt: if the lock came free between a failed attempt and a later
    // registration, the wake-up would be lost and the task could wait forever. Each pass through
    // this step registers again; the end steps remove it.
    mainControlUpdateAddSignalable(imp->fixControl, imp->signalable);
    if (main___ControlTryAcquireWriteLock(imp->fixControl)) {
        PB_ASSERT(mainControlState(imp->fixControl) & MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY);
        imp->intWriteLock = PB_TRUE;
        return Step::DISPATCH;
    }
    if (mainControlState(imp->fixControl) & (MAIN_CONTROL_STATE_WRITE_WAIT | MAIN_CONTROL_STATE_WRITE_ACTIVE))
        return Step::WRITE_LOCK;
    // The control neither holds the lock nor waits for it, so there is no turn to wait for and the
    // task fails.
    notable(imp, "[main___ConfigTaskImpProcessWriteLock()] main___ControlTryAcquireWriteLock(): false");
    imp->endReason = MAIN___CONFIG_TASK_END_REASON_WRITE_LOCK;
    return Step::ERROR;
}

Step read(Imp *imp)
{
    PB_ASSERT(!imp->intWriteLock);
    // If the call left this -1 in place, the assertion in setVersion would catch it.
    PB_INT version = -1;
    // Store and version come from one call and therefore belong together.
    pb::replace(&imp->extResultConfig, csConfigConfig(&version));
    setVersion(imp, version);
    return Step::END;
}

Step gather(Imp *imp)
{
    PB_ASSERT(imp->intWriteLock);
    // Only the version is kept as the result; extResultConfig stays null.
    setVersion(imp, csConfigGather());
    return Step::END;
}

Step set(Imp *imp)
{
    PB_ASSERT(imp->intWriteLock);
    PB_ASSERT(imp->fixArgConfig);
    setVersion(imp, csConfigSetConfig(imp->fixArgConfig));
    return Step::END;
}

/* Why a file that exists was refused, as "<file>: <reason>"; null for a file that is not there. */
pb::Ref<pbString> refusal(pbPath *path, PB_INT error, pbStoreDecodeError *decodeError)
{
    auto file = pb::adopt(pbPathTryEncode(path));
    if (!file) return {};
    switch (error) {
    case CS___CONFIG_STORE_FILE_UNREADABLE:
        // Unreadable also covers a file that is not there, which is no refusal: null keeps a first
        // start silent.
        if (!pbPathFileExists(path)) return {};
        return pb::adopt(pbStringCreateFromFormatCstr("%s: not readable", -1, file.get()));
    case CS___CONFIG_STORE_FILE_UNDECODABLE: {
        // Without a decode error object the text falls back to the END code and names no line.
        const PB_INT code = decodeError ? pbStoreDecodeErrorCode(decodeError) : PB_STORE_DECODE_ERROR_CODE_END;
        auto location = pb::adopt(decodeError ? pbStoreDecodeErrorLocation(decodeError) : nullptr);
        if (location && pbLocationHasLine(location.get()))
            return pb::adopt(pbStringCreateFromFormatCstr("%s: not a store file, line %i: %~s", -1, file.get(),
                                                          pbLocationLine(location.get()),
                                                          pbStoreDecodeErrorCodeMessageText(code)));
        return pb::adopt(pbStringCreateFromFormatCstr("%s: not a store file: %~s", -1, file.get(),
                                                      pbStoreDecodeErrorCodeMessageText(code)));
    }
    case CS___CONFIG_STORE_FILE_FOREIGN:
        return pb::adopt(pbStringCreateFromFormatCstr("%s: a store file of another type", -1, file.get()));
    case CS___CONFIG_STORE_FILE_EMPTY:
        return pb::adopt(pbStringCreateFromFormatCstr("%s: no configuration in it", -1, file.get()));
    case CS___CONFIG_STORE_FILE_NOT_REGULAR:
        return pb::adopt(pbStringCreateFromFormatCstr("%s: not a regular file", -1, file.get()));
    case CS___CONFIG_STORE_FILE_TOO_LARGE:
        return pb::adopt(pbStringCreateFromFormatCstr("%s: larger than %i bytes", -1, file.get(),
                                                      CS___CONFIG_STORE_MAX_FILE_BYTES));
    // Any other code, OK included, gives null, so a load can fail without a refusal text.
    default:
        return {};
    }
}

/* The data directory's files: the main file's refusal, else the backup's (the main file missing). */
pb::Ref<pbString> dataDirectoryRefusal(PB_INT mainError, pbStoreDecodeError *mainDecodeError)
{
    auto mainPath = pb::adopt(cs___ConfigStoreFilePath(PB_FALSE));
    auto backupPath = pb::adopt(cs___ConfigStoreFilePath(PB_TRUE));
    if (!mainPath || !backupPath) return {};
    // A main file that was refused is reported even if the backup is bad too; the backup is looked
    // at only when this gives no text.
    if (auto text = refusal(mainPath.get(), mainError, mainDecodeError)) return text;
    PB_INT backupError = CS___CONFIG_STORE_FILE_OK;
    pb::Ref<pbStoreDecodeError> backupDecodeError;
    // The error passed in is the main file's, so the backup is loaded again just to learn its own;
    // the store is dropped.
    auto store = pb::adopt(cs___ConfigStoreLoadFromFileReporting(backupPath.get(), &backupError, backupDecodeError.ptr()));
    // A backup that loads this time leaves nothing to report. With the main file missing and the
    // backup empty, the text names the backup.
    return store ? pb::Ref<pbString>() : refusal(backupPath.get(), backupError, backupDecodeError.get());
}

Step load(Imp *imp)
{
    PB_ASSERT(imp->intWriteLock);
    // Fetched once, so path and flags come from the same options even if others are set during the
    // load.
    auto options = pb::adopt(mainModuleOptions());
    auto path = pb::adopt(mainOptionsConfigFilePath(options.get()));
    pb::Ref<pbStore> store;
    PB_INT error = CS___CONFIG_STORE_FILE_OK;
    pb::Ref<pbStoreDecodeError> decodeError;
    // A configured path is the only source: when it fails, the data directory is not tried in its
    // place.
    if (path) {
        store = pb::adopt(cs___ConfigStoreLoadFromFileReporting(path.get(), &error, decodeError.ptr()));
        if (!store) {
            notable(imp, "[main___ConfigTaskImpProcessLoadConfig()] cs___ConfigStoreLoadFromFile(): false");
            pb::replace(&imp->extLoadRefusal, refusal(path.get(), error, decodeError.get()).release());
        }
    } else {
        pb::Ref<pbPath> used;
        store = pb::adopt(cs___ConfigStoreLoadReporting(used.ptr(), &error, decodeError.ptr()));
        if (!store) {
            notable(imp, "[main___ConfigTaskImpProcessLoadConfig()] cs___ConfigStoreLoad(): false");
            pb::replace(&imp->extLoadRefusal, dataDirectoryRefusal(error, decodeError.get()).release());
        }
    }
    // Leaves before csConfigSetConfig, so a failed load keeps the current configuration.
    if (!store) {
        imp->endReason = MAIN___CONFIG_TASK_END_REASON_LOAD;
        return Step::ERROR;
    }
    // The migrations run on the loaded store before it becomes current, so the configuration set
    // below is already the updated one. The result is fetched afterwards because the table may
    // replace the update object through its pointer.
    if (mainOptionsConfigFlags(options.get()) & MAIN_CONFIG_FLAG_UPDATE) {
        auto update = pb::adopt(csUpdateCreate(store.get()));
        csUpdateTableUpdate(update.ptr());
        store = pb::adopt(csUpdateCurrent(update.get()));
    }
    setVersion(imp, csConfigSetConfig(store.get()));
    return Step::END;
}

/* The current store as it is: saving does not gather first. */
Step save(Imp *imp)
{
    PB_ASSERT(imp->intWriteLock);
    PB_INT version = -1;
    // The version is taken together with the store, so the one reported at the end is that of the
    // configuration written.
    auto config = pb::adopt(csConfigConfig(&version));
    auto options = pb::adopt(mainModuleOptions());
    auto path = pb::adopt(mainOptionsConfigFilePath(options.get()));
    if (path) {
        // A configured path replaces the data directory for saving too, so a later load with the
        // same options reads this file.
        if (!cs___ConfigStoreSaveToFile(config.get(), path.get())) {
            notable(imp, "[main___ConfigTaskImpProcessSaveConfig()] cs___ConfigStoreSaveToFile(): false");
            imp->endReason = MAIN___CONFIG_TASK_END_REASON_SAVE;
            return Step::ERROR;
        }
    } else if (!cs___ConfigStoreSave(config.get())) {
        notable(imp, "[main___ConfigTaskImpProcessSaveConfig()] cs___ConfigStoreSave(): false");
        imp->endReason = MAIN___CONFIG_TASK_END_REASON_SAVE;
        return Step::ERROR;
    }
    setVersion(imp, version);
    return Step::END;
}

void releaseWriteLock(Imp *imp)
{
    // Nothing to do for a read task or one that failed to get the lock; both end steps can call
    // this without asking.
    if (!imp->intWriteLock) return;
    main___ControlReleaseWriteLock(imp->fixControl);
    imp->intWriteLock = PB_FALSE;
}

Step end(Imp *imp)
{
    PB_ASSERT(!pbSignalAsserted(imp->extEndSignal));
    PB_ASSERT(!pbSignalAsserted(imp->extErrorSignal));
    // Released before the end signal, so that whoever it wakes does not find the lock still held
    // by this task.
    releaseWriteLock(imp);
    // From here on, updates of the control no longer schedule this process.
    mainControlUpdateDelSignalable(imp->fixControl, imp->signalable);
    pbSignalAssert(imp->extEndSignal);
    trStreamSetPropertyCstrBool(imp->trs, "mainConfigTaskEnd", -1, PB_TRUE);
    // Comes last: the halt gives up the process's hold on the implementation. The reference taken
    // in the process function carries it through the rest of the run.
    pbProcessHalt(imp->process);
    return Step::END;
}

Step error(Imp *imp)
{
    PB_ASSERT(!pbSignalAsserted(imp->extEndSignal));
    PB_ASSERT(!pbSignalAsserted(imp->extErrorSignal));
    // A failed task carries no result: the failing steps return before they store a store or a
    // version.
    PB_ASSERT(!imp->extResultConfig);
    PB_ASSERT(imp->extResultConfigVersion == -1);
    releaseWriteLock(imp);
    mainControlUpdateDelSignalable(imp->fixControl, imp->signalable);
    // Error first: whoever the end wakes reads the error already set.
    pbSignalAssert(imp->extErrorSignal);
    pbSignalAssert(imp->extEndSignal);
    trStreamSetPropertyCstrBool(imp->trs, "mainConfigTaskEnd", -1, PB_TRUE);
    trStreamSetPropertyCstrBool(imp->trs, "mainConfigTaskError", -1, PB_TRUE);
    pbProcessHalt(imp->process);
    return Step::ERROR;
}

constexpr pb::states::Row<Step, Imp> kSteps[] = {
    {Step::DISPATCH, "main___ConfigTaskImpProcessDispatch", dispatch},
    {Step::WRITE_LOCK, "main___ConfigTaskImpProcessWriteLock", writeLock},
    {Step::READ, "main___ConfigTaskImpProcessConfig", read},
    {Step::GATHER, "main___ConfigTaskImpProcessGatherConfig", gather},
    {Step::SET, "main___ConfigTaskImpProcessSetConfig", set},
    {Step::LOAD, "main___ConfigTaskImpProcessLoadConfig", load},
    {Step::SAVE, "main___ConfigTaskImpProcessSaveConfig", save},
    {Step::END, "main___ConfigTaskImpProcessEnd", end},
    {Step::ERROR, "main___ConfigTaskImpProcessError", error},
};
// Stops the build if the rows leave the order of the enumerators; a new step needs its row at the
// matching place.
static_assert(pb::states::ordered(kSteps));

void traceStep(Imp *imp, const char *line) { trStreamTextCstr(imp->trs, line, -1); }

void main___ConfigTaskImpProcessFunc(pbObj *argument)
{
    // A reference of its own, because the end step halts the process and the owner may have let go
    // already. Declared before the guard, it is dropped after the guard has left the monitor,
    // which would otherwise be freed while held.
    pb::Ref<Imp> imp = pb::retain(reinterpret_cast<Imp *>(argument));
    pb::MonitorGuard guard(imp->monitor);
    pb::states::run(kSteps, traceStep, imp.get(), &imp->step);
}

/* Halting does not stop the task: it runs on to its end. Without the monitor, which a running
   step holds throughout: the owner that lets a task go never waits for it. */
void main___ConfigTaskImpHalt(Imp *imp)
{
    PB_ASSERT(imp);
    trStreamTextCstr(imp->trs, "[main___ConfigTaskImpHalt()]", -1);
    // The exchange returns the old value, so a second halt trips the assertion.
    PB_ASSERT(!__atomic_exchange_n(&imp->extHalt, PB_TRUE, __ATOMIC_ACQ_REL));
    pbProcessSchedule(imp->process);
}

mainConfigTask *create(PB_INT type, mainControl *control, pbStore *config, trAnchor *optionalAnchor)
{
    PB_ASSERT(control);
    auto domain = pb::adopt(main___ModulePbProcessDomain());
    auto moduleTrs = pb::adopt(main___ModuleTrStream());
    PB_ASSERT(domain && moduleTrs);
    pb::Ref<Imp> imp = pb::adopt(impCreateObj());
    imp->trs = trStreamCreateCstr("MAIN_CONFIG_TASK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    trAnchorComplete(pb::adopt(trAnchorCreate(moduleTrs.get(), kModuleAnchorFlags)).get(), imp->trs);
    trStreamSetPropertyCstrString(imp->trs, "mainConfigTaskType", -1,
                                  pb::adopt(mainConfigTaskTypeToString(type)).get());
    trStreamSetPropertyCstrBool(imp->trs, "mainConfigTaskEnd", -1, PB_FALSE);
    trStreamSetPropertyCstrBool(imp->trs, "mainConfigTaskError", -1, PB_FALSE);
    imp->monitor = pbMonitorCreate();
    imp->type = type;
    // Retained for the task's whole life: the lock must be released on this control even if the
    // caller has dropped it.
    imp->fixControl = mainControlRetain(control);
    imp->fixArgConfig = config ? pbStoreRetain(config) : nullptr;
    imp->extEndSignal = pbSignalCreate();
    imp->extErrorSignal = pbSignalCreate();
    // Set explicitly, since 0 counts as a valid version.
    imp->extResultConfigVersion = -1;
    imp->step = Step::DISPATCH;
    imp->process = pb___ProcessCreateWithDomain(domain.get(), main___ConfigTaskImpProcessFunc, &imp->obj,
                                                "main___ConfigTaskImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    // The process may run at once on the domain's thread, so every field a step uses has to be
    // filled before this call.
    pbProcessSchedule(imp->process);
    pb::Ref<mainConfigTask> task = pb::adopt(mainConfigTaskCreateObj());
    // The creating reference moves into the facade, together with the function that halts the task
    // when the facade goes.
    task->imp.adopt(imp.release(), main___ConfigTaskImpHalt);
    return task.release();
}

Imp *impOf(mainConfigTask *task)
{
    PB_ASSERT(task);
    return task->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(main, MAIN_CONFIG_TASK, mainConfigTask, mainConfigTask, pb::closureFree<&mainConfigTask::imp>, nullptr,
               nullptr);

extern "C" {

mainConfigTask *mainConfigTaskCreateConfig(mainControl *control, trAnchor *optionalAnchor)
{
    return create(MAIN_CONFIG_TASK_TYPE_CONFIG, control, nullptr, optionalAnchor);
}

mainConfigTask *mainConfigTaskCreateGatherConfig(mainControl *control, trAnchor *optionalAnchor)
{
    return create(MAIN_CONFIG_TASK_TYPE_GATHER_CONFIG, control, nullptr, optionalAnchor);
}

mainConfigTask *mainConfigTaskCreateSetConfig(mainControl *control, pbStore *config, trAnchor *optionalAnchor)
{
    // Checked here in the caller's context; the SET step, which relies on it, runs later on the
    // domain.
    PB_ASSERT(config);
    return create(MAIN_CONFIG_TASK_TYPE_SET_CONFIG, control, config, optionalAnchor);
}

mainConfigTask *mainConfigTaskCreateLoadConfig(mainControl *control, trAnchor *optionalAnchor)
{
    return create(MAIN_CONFIG_TASK_TYPE_LOAD_CONFIG, control, nullptr, optionalAnchor);
}

mainConfigTask *mainConfigTaskCreateSaveConfig(mainControl *control, trAnchor *optionalAnchor)
{
    return create(MAIN_CONFIG_TASK_TYPE_SAVE_CONFIG, control, nullptr, optionalAnchor);
}

PB_INT mainConfigTaskType(mainConfigTask *task) { return impOf(task)->type; }

mainControl *mainConfigTaskControl(mainConfigTask *task) { return mainControlRetain(impOf(task)->fixControl); }

pbStore *mainConfigTaskArgumentConfig(mainConfigTask *task)
{
    Imp *imp = impOf(task);
    return imp->fixArgConfig ? pbStoreRetain(imp->fixArgConfig) : nullptr;
}

PB_BOOL mainConfigTaskArgumentHasConfig(mainConfigTask *task) { return impOf(task)->fixArgConfig != nullptr; }

// True after success and failure alike; mainConfigTaskError tells them apart.
PB_BOOL mainConfigTaskEnd(mainConfigTask *task) { return pbSignalAsserted(impOf(task)->extEndSignal); }

void mainConfigTaskEndAddSignalable(mainConfigTask *task, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalAddSignalable(impOf(task)->extEndSignal, signalable);
}

void mainConfigTaskEndDelSignalable(mainConfigTask *task, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalDelSignalable(impOf(task)->extEndSignal, signalable);
}

// Conclusive only once the end is asserted; before that, false means no error so far.
PB_BOOL mainConfigTaskError(mainConfigTask *task) { return pbSignalAsserted(impOf(task)->extErrorSignal); }

void mainConfigTaskErrorAddSignalable(mainConfigTask *task, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalAddSignalable(impOf(task)->extErrorSignal, signalable);
}

void mainConfigTaskErrorDelSignalable(mainConfigTask *task, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalDelSignalable(impOf(task)->extErrorSignal, signalable);
}

pbStore *mainConfigTaskResultConfig(mainConfigTask *task)
{
    Imp *imp = impOf(task);
    // A running step holds the monitor throughout, so this getter can block for as long as a load
    // or save takes.
    pb::MonitorGuard guard(imp->monitor);
    return imp->extResultConfig ? pbStoreRetain(imp->extResultConfig) : nullptr;
}

PB_BOOL mainConfigTaskResultHasConfig(mainConfigTask *task)
{
    Imp *imp = impOf(task);
    pb::MonitorGuard guard(imp->monitor);
    return imp->extResultConfig != nullptr;
}

PB_INT mainConfigTaskResultConfigVersion(mainConfigTask *task)
{
    Imp *imp = impOf(task);
    pb::MonitorGuard guard(imp->monitor);
    return imp->extResultConfigVersion;
}

PB_BOOL mainConfigTaskResultHasConfigVersion(mainConfigTask *task)
{
    // False while the task runs and after an error.
    return mainConfigTaskResultConfigVersion(task) != -1;
}

void mainConfigTaskTraceCompleteAnchor(mainConfigTask *task, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, impOf(task)->trs);
}

// Returns at the task's end or on the abort signal, whichever comes first. After an abort the task
// may still be running, so a caller that needs to know asks mainConfigTaskEnd.
void main___ConfigTaskEndWait(mainConfigTask *task, pbSignal *optionalAbortSignal)
{
    Imp *imp = impOf(task);
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto signalable = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    // A signal already asserted fires the signalable on registration, so a task that has ended
    // does not block the caller.
    pbSignalAddSignalable(imp->extEndSignal, signalable.get());
    if (optionalAbortSignal) pbSignalAddSignalable(optionalAbortSignal, signalable.get());
    pbBarrierPass(barrier.get());
    // Both registrations are taken back before the barrier and its signalable go out of scope.
    if (optionalAbortSignal) pbSignalDelSignalable(optionalAbortSignal, signalable.get());
    pbSignalDelSignalable(imp->extEndSignal, signalable.get());
}

PB_INT main___ConfigTaskEndReason(mainConfigTask *task)
{
    Imp *imp = impOf(task);
    pb::MonitorGuard guard(imp->monitor);
    // Tells something only after an error; a task that succeeds does not write it.
    return imp->endReason;
}

pbString *main___ConfigTaskLoadRefusal(mainConfigTask *task)
{
    Imp *imp = impOf(task);
    pb::MonitorGuard guard(imp->monitor);
    // A new reference for the caller; null after a success, for a missing file and for the other
    // task types.
    return imp->extLoadRefusal ? pbStringRetain(imp->extLoadRefusal) : nullptr;
}

}  // extern "C"

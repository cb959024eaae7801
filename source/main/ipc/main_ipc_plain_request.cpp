/* Plain IPC requests. The process steps through the states of pb_states.h under the request's
   monitor and halts at End, the last reference going with it; a task it made may run on. */
#include "main/ipc/main_ipc_plain_request_private.h"

#include "ipc/server/ipc_server_request.h"
#include "main/base/main_terminate.h"
#include "main/config/main_config_task.h"
#include "main/control/main_control.h"
#include "main/main_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_states.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace {

// Answers the requests to load or save the configuration and to terminate, each through an object
// with its own process. Creation schedules the process, whose first step picks the next one by
// type. Load and save start a task and stay in their step until it ends; terminate answers and
// then starts the shutdown. Every path leads to END, which sends a failure if no answer has gone
// out and halts the process. The order here must match the rows of kSteps.
enum class Step : PB_INT { DISPATCH, LOAD, SAVE, TERMINATE, END };

/* Anchor flags: the request below the module's stream, the IPC request below it, its task below it. */
constexpr PB_INT kPlainModuleAnchorFlags = 10;
constexpr PB_INT kPlainIpcRequestAnchorFlags = 17;
constexpr PB_INT kPlainTaskAnchorFlags = 9;

}  // namespace

struct main___IpcPlainRequest {
    pbObj obj;
    trStream *trs;
    // Has this object as its argument and keeps it alive, so the creator may drop its reference at
    // once.
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    PB_INT type;
    ipcServerRequest *fixIpcServerRequest;
    // Kept between runs: the run that a task's end schedules goes on in LOAD or SAVE, not at
    // DISPATCH.
    Step step;
    mainControl *control;
    // Null until LOAD or SAVE has made it, which is how configTask() tells its first run from
    // later ones.
    mainConfigTask *task;
};

namespace {

using Plain = main___IpcPlainRequest;

void plainRequestFree(pbObj *obj)
{
    Plain *p = reinterpret_cast<Plain *>(obj);
    pb::replace(&p->trs, nullptr);
    pb::replace(&p->process, nullptr);
    pb::replace(&p->signalable, nullptr);
    pb::replace(&p->monitor, nullptr);
    pb::replace(&p->fixIpcServerRequest, nullptr);
    pb::replace(&p->control, nullptr);
    pb::replace(&p->task, nullptr);
}

}  // namespace

PB_SORT_DEFINE(main, MAIN___IPC_PLAIN_REQUEST, .free = plainRequestFree);
PB_OBJ_CREATE_DEFINE(plainRequestCreateObj, main___IpcPlainRequest, main___sort_MAIN___IPC_PLAIN_REQUEST);

namespace {

void notablePlain(Plain *p, const char *text)
{
    trStreamSetNotable(p->trs);
    trStreamTextCstr(p->trs, text, -1);
}

Step dispatch(Plain *p)
{
    switch (p->type) {
    case MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_LOAD:
        return Step::LOAD;
    case MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_SAVE:
        return Step::SAVE;
    // Stands for the terminate type alone, because creation asserts that the type is one of the
    // known ones.
    default:
        return Step::TERMINATE;
    }
}

/* Load and save: the task once, then its end. */
Step configTask(Plain *p, bool load)
{
    PB_ASSERT(!ipcServerRequestResponded(p->fixIpcServerRequest));
    if (!p->task) {
        // These requests take no payload. One that has any is not carried out, and end() answers
        // it with a failure.
        if (ipcServerRequestPayloadLength(p->fixIpcServerRequest) != 0) {
            notablePlain(p, load ? "{main___IpcPlainRequestProcessMainConfigLoad()] ipcServerRequestPayloadLength() != 0"
                            : "{main___IpcPlainRequestProcessMainConfigSave()] ipcServerRequestPayloadLength() != 0");
            return Step::END;
        }
        // The request brings no control of its own, so one is made for this single task, with the
        // write flags set; end() releases it.
        p->control = mainControlCreate(MAIN_CONTROL_FLAG_WRITE | MAIN_CONTROL_FLAG_WRITE_OVERRIDE |
                                       MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL);
        auto anchor = pb::adopt(trAnchorCreate(p->trs, kPlainTaskAnchorFlags));
        p->task = load ? mainConfigTaskCreateLoadConfig(p->control, anchor.get())
                       : mainConfigTaskCreateSaveConfig(p->control, anchor.get());
        // Registered before the end is tested below, so a task that finishes early is not missed.
        mainConfigTaskEndAddSignalable(p->task, p->signalable);
    }
    // Returning the current step leaves the process waiting until the task's end schedules it
    // again.
    if (!mainConfigTaskEnd(p->task)) return load ? Step::LOAD : Step::SAVE;
    // Only success is answered here; after an error the request is still open and end() sends the
    // failure.
    if (mainConfigTaskError(p->task))
        notablePlain(p, load ? "{main___IpcPlainRequestProcessMainConfigLoad()] mainConfigTaskError(): true"
                        : "{main___IpcPlainRequestProcessMainConfigSave()] mainConfigTaskError(): true");
    else
        ipcServerRequestRespond(p->fixIpcServerRequest, PB_TRUE, nullptr);
    return Step::END;
}

// The rows of kSteps take functions with the object as their only parameter, so load and save each
// fix the flag.
Step load(Plain *p) { return configTask(p, true); }
Step save(Plain *p) { return configTask(p, false); }

Step terminate(Plain *p)
{
    PB_ASSERT(!ipcServerRequestResponded(p->fixIpcServerRequest));
    // A refused payload also means that the daemon is not terminated.
    if (ipcServerRequestPayloadLength(p->fixIpcServerRequest) != 0) {
        notablePlain(p, "{main___IpcPlainRequestProcessMainTerminate()] ipcServerRequestPayloadLength() != 0");
        return Step::END;
    }
    // The answer goes first: the daemon's shutdown that termination starts ends the sessions.
    ipcServerRequestRespond(p->fixIpcServerRequest, PB_TRUE, nullptr);
    mainTerminate();
    return Step::END;
}

// The common exit, which makes sure that the request has an answer: it fails a request that no
// earlier step responded to and leaves an answered one alone.
Step end(Plain *p)
{
    if (!ipcServerRequestResponded(p->fixIpcServerRequest))
        ipcServerRequestRespond(p->fixIpcServerRequest, PB_FALSE, nullptr);
    // The task is null after a terminate or a refused payload.
    if (p->task) mainConfigTaskEndDelSignalable(p->task, p->signalable);
    pb::replace(&p->task, nullptr);
    pb::replace(&p->control, nullptr);
    // Lets go of the process's reference; the one held by the process function keeps the object
    // until the monitor is left.
    pbProcessHalt(p->process);
    return Step::END;
}

constexpr pb::states::Row<Step, Plain> kSteps[] = {
    {Step::DISPATCH, "main___IpcPlainRequestProcessDispatch", dispatch},
    {Step::LOAD, "main___IpcPlainRequestProcessMainConfigLoad", load},
    {Step::SAVE, "main___IpcPlainRequestProcessMainConfigSave", save},
    {Step::TERMINATE, "main___IpcPlainRequestProcessMainTerminate", terminate},
    {Step::END, "main___IpcPlainRequestProcessEnd", end},
};
// Stops the build if a row is out of step with the enum, for instance when a new step is added to
// only one of them.
static_assert(pb::states::ordered(kSteps));

void traceStep(Plain *p, const char *line) { trStreamTextCstr(p->trs, line, -1); }

void main___IpcPlainRequestProcessFunc(pbObj *argument)
{
    // Declared before the guard and so destroyed after it: the monitor is left before what may be
    // the last reference goes.
    pb::Ref<Plain> p = pb::retain(reinterpret_cast<Plain *>(argument));
    pb::MonitorGuard guard(p->monitor);
    if (pbProcessHalted(p->process)) return;
    pb::states::run(kSteps, traceStep, p.get(), &p->step);
}

Plain *checked(main___IpcPlainRequest *plainRequest)
{
    PB_ASSERT(plainRequest);
    return plainRequest;
}

// The returned reference is dropped at once; the scheduled process keeps the object until the
// request is answered.
template <PB_INT type>
void handlePlain(pbObj *, ipcServerRequest *request)
{
    pb::adopt(main___IpcPlainRequestCreate(type, request, nullptr));
}

}  // namespace

extern "C" {

// Returns a reference that the caller owns and takes its own on the request. The answer comes
// later from the process, so a caller must not respond itself.
main___IpcPlainRequest *main___IpcPlainRequestCreate(PB_INT type, ipcServerRequest *request,
                                                     trAnchor *optionalAnchor)
{
    PB_ASSERT(MAIN_IPC_PLAIN_REQUEST_TYPE_OK( type ));
    PB_ASSERT(request);
    auto domain = pb::adopt(main___ModulePbProcessDomain());
    auto moduleTrs = pb::adopt(main___ModuleTrStream());
    PB_ASSERT(domain && moduleTrs);
    pb::Ref<Plain> p = pb::adopt(plainRequestCreateObj());
    p->trs = trStreamCreateCstr("MAIN___IPC_PLAIN_REQUEST", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, p->trs);
    trAnchorComplete(pb::adopt(trAnchorCreate(moduleTrs.get(), kPlainModuleAnchorFlags)).get(), p->trs);
    ipcServerRequestTraceCompleteAnchor(request, pb::adopt(trAnchorCreate(p->trs, kPlainIpcRequestAnchorFlags)).get());
    trStreamSetPropertyCstrString(p->trs, "mainIpcPlainRequestType", -1,
                                  pb::adopt(mainIpcPlainRequestTypeToString(type)).get());
    p->monitor = pbMonitorCreate();
    p->type = type;
    p->fixIpcServerRequest = ipcServerRequestRetain(request);
    p->step = Step::DISPATCH;
    p->process = pb___ProcessCreateWithDomain(domain.get(), main___IpcPlainRequestProcessFunc, &p->obj,
                                              "main___IpcPlainRequestProcessFunc");
    p->signalable = pbSignalableCreateWithProcess(p->process);
    // Comes last because the process may run at once on another thread and needs all the fields.
    pbProcessSchedule(p->process);
    return p.release();
}

PB_INT main___IpcPlainRequestType(main___IpcPlainRequest *plainRequest) { return checked(plainRequest)->type; }

// Hands out a new reference, which the caller has to release.
ipcServerRequest *main___IpcPlainRequestIpcServerRequest(main___IpcPlainRequest *plainRequest)
{
    return ipcServerRequestRetain(checked(plainRequest)->fixIpcServerRequest);
}

void main___IpcPlainRequestTraceCompleteAnchor(main___IpcPlainRequest *plainRequest, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, checked(plainRequest)->trs);
}

// The decoded payload is ignored here and in the next two handlers; the process checks the
// request's payload length instead.
void main___IpcPlainRequestMainConfigLoad(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    handlePlain<MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_LOAD>(closure, request);
}

void main___IpcPlainRequestMainConfigSave(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    handlePlain<MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_CONFIG_SAVE>(closure, request);
}

void main___IpcPlainRequestMainTerminate(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    handlePlain<MAIN_IPC_PLAIN_REQUEST_TYPE_MAIN_TERMINATE>(closure, request);
}

}  // extern "C"

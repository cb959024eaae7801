/* The system update's process: a fixed sequence of apt-get or systemctl commands, each run as an
   argument vector (no shell) with /dev/null as its input and apt-get non-interactive, since no one
   can answer its questions. Each command's line goes into the output before its own lines. After
   an abort no further command starts; the running one ends on its own, as stopping a package
   manager half-way breaks it. */
#include <atomic>
#include <string>

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_states.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/function/zna_admin_function_system_update_private.h"

namespace {

// Runs the update's commands one after another as a state machine driven by a process. Null starts
// the first command; Update is followed by Install or Upgrade, while a single shot goes from Null
// straight to Upgrade. A command's end and its output schedule the process, whose function takes
// the monitor, handles halt and abort requests and runs the current state. States move output
// lines into the queue callers read, and End asserts the end signal and halts the process.
// Requests from other threads only set flags under the monitor and schedule the process.
enum class State { Null, Update, Install, Upgrade, End };

}  // namespace

struct znaAdmin___FunctionSystemUpdateImp {
    pbObj obj;
    trStream *trace;
    pbMonitor *monitor;
    pbProcess *process;
    // The running command, or the last one: it stays here after its end until the next command
    // replaces it. Null before the first command and after one that could not start.
    znaAdminExecute *intExecute;
    State intState;
    bool extHalt;
    // A request not yet handled: set by the abort call and cleared once it is passed to the
    // running command, while "aborted" keeps the fact for the later states.
    bool extAbort;
    bool aborted;  // no further command starts
    pbSignal *endSignal;
    std::atomic<PB_INT> endResult;  // read without the monitor, so a callback of the end signal may read it
    znaAdmin___ExecuteLineQueue *output;
    pbAlertable *alertable;
    pbSignalable *signalable;
    pbString *initiator;
    // Never reset once true; from then on a halt request is ignored.
    bool initiatorSeen;
    bool productOnly;
    bool singleShot;
};

namespace {

/* A step's program (absolute host path) and arguments; its output line is the program's name
   and the arguments. */
struct Command {
    // Closed by a null pointer, which is what ends the loop in startCommand; an array without it
    // would be read past its end.
    const char *const *argv;
    bool apt;
};

constexpr const char *kSingleShotArgv[] = {"/usr/bin/systemctl", "start", "zentrelad-update", nullptr};
// The last option lets apt-get accept a repository whose release information, such as its
// codename, has changed; otherwise it reports an error for that repository.
constexpr const char *kUpdateArgv[] = {"/usr/bin/apt-get", "update", "-y", "--allow-releaseinfo-change", nullptr};
// apt-get install also brings packages that are already present up to the newest version, so this
// works as an update limited to the packages named.
constexpr const char *kInstallArgv[] = {"/usr/bin/apt-get", "install", "-y", "zentrel", "zentrelfe",
                                        "zentrelad", "zentrelmon", nullptr};
// Unlike a plain upgrade, dist-upgrade may also install or remove packages to settle changed
// dependencies.
constexpr const char *kUpgradeArgv[] = {"/usr/bin/apt-get", "--yes", "dist-upgrade", nullptr};

constexpr Command kSingleShot{kSingleShotArgv, false};
constexpr Command kUpdate{kUpdateArgv, true};
constexpr Command kInstall{kInstallArgv, true};
constexpr Command kUpgrade{kUpgradeArgv, true};

// debconf reads this variable and takes default answers instead of prompting.
constexpr const char kAptEnvironment[] = "DEBIAN_FRONTEND=noninteractive";

void systemUpdateImpFree(pbObj *obj)
{
    auto *imp = znaAdmin___FunctionSystemUpdateImpFrom(obj);
    pb::replace(&imp->trace, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->intExecute, nullptr);
    pb::replace(&imp->endSignal, nullptr);
    pb::replace(&imp->output, nullptr);
    pb::replace(&imp->alertable, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->initiator, nullptr);
}

pb::Ref<pbString> stringOf(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

void appendLine(znaAdmin___FunctionSystemUpdateImp *imp, pbString *line)
{
    znaAdmin___ExecuteLineQueueAppend(imp->output, line);
}

/* Takes every line the command has, noting one that names the initiator. */
void takeLines(znaAdmin___FunctionSystemUpdateImp *imp)
{
    // Ends at the first null, when the queue holds no further line for now; more may follow while
    // the command runs.
    while (auto line = pb::adopt(znaAdminExecuteOutput(imp->intExecute))) {
        if (imp->initiator && pbStringFind(line.get(), 0, imp->initiator) >= 0) imp->initiatorSeen = true;
        appendLine(imp, line.get());
    }
}

/* Starts the command and gives the state it runs in, or End with the largest value when it could
   not start (failureTrace says where). */
State startCommand(znaAdmin___FunctionSystemUpdateImp *imp, const Command &command, State running,
                   const char *failureTrace)
{
    std::string text;
    auto argv = pb::adopt(pbVectorCreate());
    for (const char *const *arg = command.argv; *arg; arg++) {
        const std::string item = *arg;
        if (!text.empty()) text += ' ';
        // Only the program loses its directory: in "/usr/bin/apt-get" the last slash is at 8, so
        // the text starts at 9 and the line becomes "apt-get update -y
        // --allow-releaseinfo-change".
        text += arg == command.argv ? item.substr(item.rfind('/') + 1) : item;
        pbVectorAppendObj(argv.ptr(), pbStringObj(stringOf(*arg).get()));
    }
    auto line = stringOf(text.c_str());
    // Appended directly and not through takeLines, so a product named in the command line itself
    // does not count as the initiator seen.
    appendLine(imp, line.get());
    // Stays empty for systemctl, which therefore gets no environment vector.
    pb::Ref<pbVector> environment;
    if (command.apt) {
        environment = pb::adopt(pbVectorCreate());
        pbVectorAppendObj(environment.ptr(), pbStringObj(stringOf(kAptEnvironment).get()));
    }
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(line.get()));
    auto anchor = pb::adopt(trAnchorCreate(imp->trace, 9));
    // Releases the previous command's object as it stores the new one. On failure the member
    // becomes null, which stateEnd has to allow for.
    pb::replace(&imp->intExecute, znaAdmin___ExecuteArgvTryCreate(options.get(), argv.get(), environment.get(), 0,
                                                                  -1, -1, anchor.get()));
    if (!imp->intExecute) {
        trStreamSetNotable(imp->trace);
        trStreamTextCstr(imp->trace, failureTrace, -1);
        // Set before the move to End, since the end signal asserted there tells callers that the
        // result can be read.
        imp->endResult = PB_INT_MAX;
        return State::End;
    }
    // These two registrations get the process scheduled again, one at the command's end and one
    // for its output; without them the sequence would stay in this state.
    znaAdminExecuteEndAddSignalable(imp->intExecute, imp->signalable);
    znaAdminExecuteOutputAddAlertable(imp->intExecute, imp->alertable);
    return running;
}

/* Takes the lines; true once the command has ended (every line of it taken). While it runs the
   alertable is registered again, so lines go out as they come, not only at the end. */
bool commandEnded(znaAdmin___FunctionSystemUpdateImp *imp)
{
    // Asked before the lines are taken: if the command has ended by now, its last lines are
    // already there for takeLines. Asked afterwards, lines written in between would be left behind
    // when the state moves on.
    const bool ended = znaAdminExecuteEnd(imp->intExecute);
    takeLines(imp);
    if (!ended) znaAdminExecuteOutputAddAlertable(imp->intExecute, imp->alertable);
    return ended;
}

// Only undoes the registrations made in startCommand, so the finished command no longer wakes the
// process. The object itself is kept, and stateEnd may still ask it for lines.
void forgetCommand(znaAdmin___FunctionSystemUpdateImp *imp)
{
    znaAdminExecuteEndDelSignalable(imp->intExecute, imp->signalable);
    znaAdminExecuteOutputDelAlertable(imp->intExecute, imp->alertable);
}

State stateNull(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(!imp->intExecute);
    // The single shot runs in state Upgrade because it needs the same handling as a last command:
    // wait, keep the status, end.
    if (imp->singleShot)
        return startCommand(imp, kSingleShot, State::Upgrade,
                            "[znaAdmin___FunctionSystemUpdateImpStateNull()] znaAdminExecuteTryCreate failed");
    return startCommand(imp, kUpdate, State::Update,
                        "[znaAdmin___FunctionSystemUpdateImpStateNull()] znaAdminExecuteTryCreate failed");
}

State stateUpdate(znaAdmin___FunctionSystemUpdateImp *imp)
{
    if (!commandEnded(imp)) return State::Update;
    const PB_INT result = znaAdminExecuteEndResult(imp->intExecute);
    // A failed package list update stops the sequence: with status 100 the end result is 100, and
    // neither installation nor upgrade starts.
    if (result != 0) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, "[znaAdmin___FunctionSystemUpdateImpStateUpdate()] znaAdminExecute failed with %i",
                               -1, result);
        imp->endResult = result;
        return State::End;
    }
    forgetCommand(imp);
    // The abort came while the update command ran, and that command still finished with 0.
    // endResult already holds PB_INT_MIN from the process function, so it is left as it is.
    if (imp->aborted) {
        trStreamTextCstr(imp->trace, "[znaAdmin___FunctionSystemUpdateImpStateUpdate()] aborted: no further command",
                         -1);
        return State::End;
    }
    if (imp->productOnly)
        return startCommand(imp, kInstall, State::Install,
                            "[znaAdmin___FunctionSystemUpdateImpStateUpdate()] znaAdminExecuteTryCreate failed");
    return startCommand(imp, kUpgrade, State::Upgrade,
                        "[znaAdmin___FunctionSystemUpdateImpStateUpdate()] znaAdminExecuteTryCreate failed");
}

/* The last command of either sequence (installation, upgrade or the single shot). */
State stateUpgrade(znaAdmin___FunctionSystemUpdateImp *imp)
{
    // Returns the current state and not a fixed one, because the Install and Upgrade rows share
    // this function; a fixed Upgrade would move a running installation to the wrong state.
    if (!commandEnded(imp)) return imp->intState;
    const PB_INT result = znaAdminExecuteEndResult(imp->intExecute);
    // Only a failure writes endResult. After a 0 it keeps its value, which is PB_INT_MIN if an
    // abort arrived during this command.
    if (result != 0) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace,
                               "[znaAdmin___FunctionSystemUpdateImpStateUpgrade()] znaAdminExecute failed with %i", -1,
                               result);
        imp->endResult = result;
    } else {
        forgetCommand(imp);
    }
    return State::End;
}

State stateEnd(znaAdmin___FunctionSystemUpdateImp *imp)
{
    // There is no command here when the last start failed; otherwise this picks up lines still
    // waiting.
    if (imp->intExecute) takeLines(imp);
    trStreamTextCstr(imp->trace, "[znaAdmin___FunctionSystemUpdateImpStateEnd()]", -1);
    // endResult and the output have to be complete by now, as whoever waits for the signal may
    // read both at once.
    pbSignalAssert(imp->endSignal);
    pbProcessHalt(imp->process);
    return State::End;
}

using Row = pb::states::Row<State, znaAdmin___FunctionSystemUpdateImp>;

// The rows follow the order of the enum, so a new state needs its row at the matching place; the
// static_assert below stops the build otherwise.
constexpr Row kRows[] = {
    {State::Null, "znaAdmin___FunctionSystemUpdateImpStateNull", stateNull},
    {State::Update, "znaAdmin___FunctionSystemUpdateImpStateUpdate", stateUpdate},
    {State::Install, "znaAdmin___FunctionSystemUpdateImpStateInstall", stateUpgrade},
    {State::Upgrade, "znaAdmin___FunctionSystemUpdateImpStateUpgrade", stateUpgrade},
    {State::End, "znaAdmin___FunctionSystemUpdateImpStateEnd", stateEnd},
};
static_assert(pb::states::ordered(kRows));

void traceTransition(znaAdmin___FunctionSystemUpdateImp *imp, const char *line)
{
    trStreamTextCstr(imp->trace, line, -1);
}

void znaAdmin___FunctionSystemUpdateImpProcessFunc(pbObj *argument)
{
    auto *imp = znaAdmin___FunctionSystemUpdateImpFrom(argument);
    // Held for the whole run, so the state functions use the members without locking, and a caller
    // of abort or halt waits until the run is over.
    pb::MonitorGuard guard(imp->monitor);
    // Returns before any state runs: the command is not aborted, and lines it still writes are not
    // taken. Once the end signal is asserted the request has no effect.
    if (imp->extHalt && !pbSignalAsserted(imp->endSignal)) {
        trStreamTextCstr(imp->trace, "[znaAdmin___FunctionSystemUpdateImpProcessFunc()] extHalt = true", -1);
        pbProcessHalt(imp->process);
        return;
    }
    if (imp->extAbort) {
        trStreamTextCstr(imp->trace, "[znaAdmin___FunctionSystemUpdateImpProcessFunc()] extAbort = true", -1);
        imp->endResult = PB_INT_MIN;
        imp->aborted = true;
        if (!imp->intExecute) {
            pbProcessHalt(imp->process);
            return;
        }
        znaAdminExecuteAbort(imp->intExecute);
        // Cleared so that later runs do not pass the same abort on again. The run then goes on to
        // the states, which take output and notice the command's end as usual.
        imp->extAbort = false;
    }
    pb::states::run(kRows, traceTransition, imp, &imp->intState);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___FUNCTION_SYSTEM_UPDATE_IMP, znaAdmin___FunctionSystemUpdateImp,
               znaAdmin___FunctionSystemUpdateImp, systemUpdateImpFree, nullptr, nullptr);

extern "C" {

znaAdmin___FunctionSystemUpdateImp *znaAdmin___FunctionSystemUpdateImpCreate(PB_BOOL singleShot,
                                                                             PB_BOOL productOnly,
                                                                             pbString *initiator,
                                                                             trAnchor *anchor)
{
    PB_ASSERT(!initiator || pbStringLength( initiator ) > 0);
    auto imp = pb::adopt(znaAdmin___FunctionSystemUpdateImpCreateObj());
    imp->trace = trStreamCreateCstr("ZNA_ADMIN_FUNCTION_SYSTEM_UPDATE", -1);
    // Completed as soon as the trace stream exists, so the properties and notes that follow belong
    // to a stream already tied to the caller's anchor.
    if (anchor) trAnchorComplete(anchor, imp->trace);
    trStreamSetPropertyCstrBool(imp->trace, "singleShot", -1, singleShot);
    trStreamSetPropertyCstrBool(imp->trace, "productOnly", -1, productOnly);
    if (initiator) {
        imp->initiator = pbStringRetain(initiator);
        trStreamSetPropertyCstrString(imp->trace, "initiator", -1, initiator);
    }
    imp->endSignal = pbSignalCreate();
    imp->monitor = pbMonitorCreate();
    imp->output = znaAdmin___ExecuteLineQueueCreate();
    // The object is the process's argument, which the process function turns back into the
    // implementation. Monitor, end signal and queue are created first because that function uses
    // them.
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, znaAdmin___FunctionSystemUpdateImpProcessFunc,
                                      znaAdmin___FunctionSystemUpdateImpObj(imp.get()),
                                      "znaAdmin___FunctionSystemUpdateImpProcessFunc");
    // Both wrap the process, so it has to exist already; signalling either one schedules it.
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->alertable = pbAlertableCreateWithProcess(imp->process);
    imp->intState = State::Null;
    imp->singleShot = singleShot != PB_FALSE;
    imp->productOnly = productOnly != PB_FALSE;
    return imp.release();
}

void znaAdmin___FunctionSystemUpdateImpStart(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    pbProcessSchedule(imp->process);
}

void znaAdmin___FunctionSystemUpdateImpTraceCompleteAnchor(znaAdmin___FunctionSystemUpdateImp *imp,
                                                           trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trace);
}

pbSignal *znaAdmin___FunctionSystemUpdateImpEndSignal(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    // The caller gets its own reference and has to release it, which the facade does by adopting
    // it.
    return pbSignalRetain(imp->endSignal);
}

PB_INT znaAdmin___FunctionSystemUpdateImpEndResult(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    return imp->endResult.load();
}

pbString *znaAdmin___FunctionSystemUpdateImpOutput(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    // Works without the monitor: the queue is set at creation and stays until the object is freed,
    // so a reader does not wait for a running state.
    return znaAdmin___ExecuteLineQueueTake(imp->output);
}

pbAlert *znaAdmin___FunctionSystemUpdateImpOutputAlert(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    return znaAdmin___ExecuteLineQueueAlert(imp->output);
}

void znaAdmin___FunctionSystemUpdateImpAbort(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // Only leaves the request; the process function acts on it in its next run, so the abort has
    // usually not taken effect when this returns.
    imp->extAbort = true;
    pbProcessSchedule(imp->process);
}

void znaAdmin___FunctionSystemUpdateImpHalt(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // Tested under the monitor that takeLines also runs under, so no line can name the initiator
    // between this test and the request.
    if (imp->initiatorSeen) return;
    imp->extHalt = true;
    pbProcessSchedule(imp->process);
}

PB_BOOL znaAdmin___FunctionSystemUpdateImpInitiatorSeen(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return PB_BOOL_FROM(imp->initiatorSeen);
}

PB_BOOL znaAdmin___FunctionSystemUpdateImpHalted(znaAdmin___FunctionSystemUpdateImp *imp)
{
    PB_ASSERT(imp);
    // True after a normal end too, since stateEnd halts the process, so this alone does not tell a
    // finished update from a halted one.
    return pbProcessHalted(imp->process);
}

}  // extern "C"

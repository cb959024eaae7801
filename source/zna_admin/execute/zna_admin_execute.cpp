/* The command object callers hold, in its shell form and the library's argument-vector form. Both
   prepare the whole start (paths under the system root, argument and environment arrays, the
   cgroup files) before the process exists, so the child allocates nothing. */
#include "zna_admin/execute/zna_admin_execute.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_anchor.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/execute/zna_admin_execute_spawn_private.h"

// Turns a set of options into a running child process and passes later calls on to the
// implementation object that follows it. Both creators fill a SpawnRequest with pointers into
// their own local strings and arrays, add the special modes and hand it to create(), which starts
// the process before it returns, so those locals live long enough. Output lines and the end state
// come from the implementation's reader thread; input is encoded here with the character set and
// newline text taken from the options.
struct znaAdminExecute {
    pbObj obj;
    znaAdmin___ExecuteImp *imp;
    pbString *nlfText;
    pbCharset charset;
    pbCharsetFlags charsetFlags;
};

PB_TYPE_CREATE_DECLARE(znaAdminExecute, znaAdminExecute);

namespace {

void executeFree(pbObj *obj)
{
    auto *exec = znaAdminExecuteFrom(obj);
    // Null when the start failed: create() then drops the unfinished object, and this function
    // still runs for it.
    if (exec->imp) {
        znaAdmin___ExecuteImpHalt(exec->imp);
        znaAdmin___ExecuteImpRelease(exec->imp);
    }
    if (exec->nlfText) pbStringRelease(exec->nlfText);
}

std::string utf8(pbString *text)
{
    char *cstr = pbStringConvertToCstr(text, PB_TRUE, nullptr);
    std::string out = cstr;
    pbMemFree(cstr);
    return out;
}

/* Strings kept alive with a null-terminated array of pointers into them. */
struct CstrArray {
    std::vector<std::string> items;
    std::vector<char *> pointers;

    // Call this after the last change to items: a growing vector moves its strings, and a short
    // string may keep its characters inside itself, so earlier pointers would dangle.
    char *const *array()
    {
        pointers.clear();
        for (std::string &item : items) pointers.push_back(item.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

/* The name part of "NAME=value". */
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

/* The process's environment with added entries, which replace those of the same name. */
CstrArray environmentWith(pbVector *added)
{
    CstrArray env;
    std::vector<std::string> extra;
    for (PB_INT i = 0; i < pbVectorLength(added); i++)
        extra.push_back(utf8(pb::adopt(pbStringFrom(pbVectorObjAt(added, i))).get()));
    for (char **entry = environ; entry && *entry; entry++) {
        bool replaced = false;
        // Whole names are compared: an added "PATH=/bin" drops an inherited "PATH=/usr/bin" but
        // keeps "PATHS=1". An entry without "=" counts as all name.
        for (const std::string &e : extra) replaced = replaced || nameOf(e) == nameOf(*entry);
        if (!replaced) env.items.push_back(*entry);
    }
    for (std::string &e : extra) env.items.push_back(std::move(e));
    return env;
}

/* The daemonized and parent-replacing modes of the options, whose texts the request points to. */
struct SpecialModes {
    std::string logPath;
    std::string procs = zna::admin::systemPath("/sys/fs/cgroup/cgroup.procs");
    std::string tasks = zna::admin::systemPath("/sys/fs/cgroup/pids/tasks");

    void apply(znaAdminExecuteOptions *options, zna::admin::SpawnRequest *request)
    {
        auto log = pb::adopt(znaAdminExecuteOptionsDaemonizeLog(options));
        if (log) logPath = utf8(log.get());
        request->daemonize = znaAdminExecuteOptionsDaemonize(options);
        request->replaceParent = znaAdminExecuteOptionsReplaceParent(options);
        request->outputPipe = !request->daemonize;
        request->logPath = log ? logPath.c_str() : nullptr;
        request->cgroupProcs = procs.c_str();
        request->cgroupTasks = tasks.c_str();
    }
};

znaAdminExecute *create(znaAdminExecuteOptions *options, trAnchor *anchor, const zna::admin::SpawnRequest &request,
                        PB_INT timeLimitMs, PB_INT outputCap)
{
    auto exec = pb::adopt(znaAdminExecuteCreateObj());
    exec->charset = znaAdminExecuteOptionsCharset(options);
    exec->charsetFlags = znaAdminExecuteOptionsCharsetFlags(options);
    exec->nlfText = pbNlfFlagsNlfString(znaAdminExecuteOptionsNlfFlags(options));
    exec->imp = znaAdmin___ExecuteImpTryCreate(options, anchor, &request, timeLimitMs, outputCap);
    if (!exec->imp) return nullptr;
    return exec.release();
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_EXECUTE, znaAdminExecute, znaAdminExecute, executeFree, nullptr, nullptr);

extern "C" {

znaAdminExecute *znaAdminExecuteTryCreate(znaAdminExecuteOptions *options, trAnchor *anchor)
{
    PB_ASSERT(options);
    auto command = pb::adopt(znaAdminExecuteOptionsCommand(options));
    PB_ASSERT(command);
    const std::string shell = zna::admin::systemPath("/bin/sh");
    CstrArray argv;
    // The command stays one argument, so the shell does its own splitting and quoting. The first
    // item keeps the host's name, while the program started is the one under the system root.
    argv.items = {"/bin/sh", "-c", utf8(command.get())};
    zna::admin::SpawnRequest request;
    request.program = shell.c_str();
    request.argv = argv.array();
    SpecialModes modes;
    // Comes before the group is chosen, because it sets the daemonize flag which that choice
    // reads.
    modes.apply(options, &request);
    // A group of its own, which the module's halt ends whole (the shell and what it started).
    request.newGroup = !request.daemonize;
    // The two negative values mean no time limit and no output cap.
    return create(options, anchor, request, -1, -1);
}

znaAdminExecute *znaAdmin___ExecuteArgvTryCreate(znaAdminExecuteOptions *options, pbVector *argv,
                                                 pbVector *environment, PB_INT flags, PB_INT timeLimitMs,
                                                 PB_INT outputCap, trAnchor *anchor)
{
    PB_ASSERT(options);
    PB_ASSERT(argv);
    PB_ASSERT(pbVectorLength(argv) >= 1);
    CstrArray args;
    for (PB_INT i = 0; i < pbVectorLength(argv); i++)
        args.items.push_back(utf8(pb::adopt(pbStringFrom(pbVectorObjAt(argv, i))).get()));
    // Has to come before systemPath(), which asserts a leading slash; a bare name such as "ls" is
    // refused, not searched for.
    if (args.items[0].empty() || args.items[0][0] != '/') return nullptr;
    const std::string program = zna::admin::systemPath(args.items[0]);
    CstrArray env;
    if (environment) env = environmentWith(environment);

    zna::admin::SpawnRequest request;
    request.program = program.c_str();
    request.argv = args.array();
    request.envp = environment ? env.array() : nullptr;
    request.inputPipe = (flags & ZNA_ADMIN___EXECUTE_FLAG_INPUT_PIPE) != 0;
    // The time limit kills by process group, so the child needs one of its own for the processes
    // it started to end with it.
    request.newGroup = true;
    SpecialModes modes;
    modes.apply(options, &request);
    return create(options, anchor, request, timeLimitMs, outputCap);
}

void znaAdminExecuteTraceCompleteAnchor(znaAdminExecute *exec, trAnchor *anchor)
{
    PB_ASSERT(exec);
    znaAdmin___ExecuteImpTraceCompleteAnchor(exec->imp, anchor);
}

PB_BOOL znaAdminExecuteEnd(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    return pbSignalAsserted(pb::adopt(znaAdmin___ExecuteImpEndSignal(exec->imp)).get());
}

PB_INT znaAdminExecuteEndResult(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    // The reader stores the result before it asserts the end signal, so once znaAdminExecuteEnd()
    // is true this value is final; -1 alone does not tell a running command from a killed one.
    return znaAdmin___ExecuteImpEndResult(exec->imp);
}

void znaAdminExecuteEndAddSignalable(znaAdminExecute *exec, pbSignalable *signalable)
{
    PB_ASSERT(exec);
    pbSignalAddSignalable(pb::adopt(znaAdmin___ExecuteImpEndSignal(exec->imp)).get(), signalable);
}

void znaAdminExecuteEndDelSignalable(znaAdminExecute *exec, pbSignalable *signalable)
{
    PB_ASSERT(exec);
    pbSignalDelSignalable(pb::adopt(znaAdmin___ExecuteImpEndSignal(exec->imp)).get(), signalable);
}

pbString *znaAdminExecuteOutput(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    // The reader queues its last line before it asserts the end signal, so lines may still wait
    // here after the end; take them until null comes back.
    return znaAdmin___ExecuteImpOutput(exec->imp);
}

void znaAdminExecuteOutputAddAlertable(znaAdminExecute *exec, pbAlertable *alertable)
{
    PB_ASSERT(exec);
    PB_ASSERT(alertable);
    pbAlertAddAlertable(pb::adopt(znaAdmin___ExecuteImpOutputAlert(exec->imp)).get(), alertable);
}

void znaAdminExecuteOutputDelAlertable(znaAdminExecute *exec, pbAlertable *alertable)
{
    PB_ASSERT(exec);
    PB_ASSERT(alertable);
    pbAlertDelAlertable(pb::adopt(znaAdmin___ExecuteImpOutputAlert(exec->imp)).get(), alertable);
}

PB_BOOL znaAdminExecuteInput(znaAdminExecute *exec, pbString *text, PB_BOOL appendNewline)
{
    PB_ASSERT(exec);
    PB_ASSERT(text);
    auto whole = pb::retain(text);
    if (appendNewline) pbStringAppend(whole.ptr(), exec->nlfText);
    auto bytes = pb::adopt(pbCharsetTryConvertStringToBufferWithFlags(exec->charset, whole.get(), exec->charsetFlags));
    if (!bytes) return PB_FALSE;
    // False may also follow a short write, when part of the text has already reached the pipe, so
    // sending the whole text again could repeat bytes.
    return znaAdmin___ExecuteImpWrite(exec->imp, bytes.get());
}

void znaAdminExecuteAbort(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    // The implementation's halt changes no state, so the reader of a followed command goes on to
    // the end and the end signal still comes.
    znaAdmin___ExecuteImpHalt(exec->imp);
}

void znaAdmin___ExecuteInputClose(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    // A child that reads its input to the end can finish only once this descriptor is closed;
    // later input calls return false.
    znaAdmin___ExecuteImpInputClose(exec->imp);
}

PB_BOOL znaAdmin___ExecuteOutputTruncated(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    // With a cap of 100, 80 bytes kept and 30 more read, 20 are kept, 10 are dropped and this
    // turns true; output of exactly 100 bytes leaves it false.
    return znaAdmin___ExecuteImpOutputTruncated(exec->imp);
}

PB_BOOL znaAdmin___ExecuteTimedOut(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    return znaAdmin___ExecuteImpTimedOut(exec->imp);
}

PB_INT znaAdmin___ExecuteProcessId(znaAdminExecute *exec)
{
    PB_ASSERT(exec);
    // The id stays the same after the child was collected, when the system may have given it to
    // another process, so it is no target for a signal.
    return znaAdmin___ExecuteImpProcessId(exec->imp);
}

}  // extern "C"

/* The commands of the account and SSH areas. The input goes through a pipe and the options'
   store names the command only: neither a process list nor a trace shows what the input held.
   A job follows one command on a low-priority process, woken by the command's end, and hands
   the outcome to its caller there; the command has a time limit, and the module's halt ends it. */
#include "zna_admin/misc/zna_admin_command_private.h"

#include <unistd.h>

#include <atomic>
#include <memory>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/execute/zna_admin_execute_private.h"

struct znaAdmin___CommandJob {
    pbObj obj;
    pbProcess *process;
    pbSignalable *signalable;
    znaAdminExecute *exec;
    zna::admin::CommandDone *done;
    bool written;
    bool finished;
};

namespace {

/* Output nobody reads is not kept beyond this. */
constexpr PB_INT kCommandOutputCap = PB_INT(64) << 10;
/* usermod and chpasswd end within seconds; one that hangs holds nothing longer than this. */
constexpr PB_INT kAccountCommandTimeLimitMs = 60000;
/* The lock files usermod and chpasswd make, each holding the id of the process that made it. */
constexpr const char *kAccountLockFiles[] = {"/etc/passwd.lock", "/etc/shadow.lock", "/etc/group.lock",
                                             "/etc/gshadow.lock"};
constexpr PB_INT kLockFileMaxBytes = 64;

std::atomic<PB_INT> accountTimeLimitMs{kAccountCommandTimeLimitMs};

void commandJobFree(pbObj *obj)
{
    auto *job = znaAdmin___CommandJobFrom(obj);
    pb::replace(&job->process, nullptr);
    pb::replace(&job->signalable, nullptr);
    pb::replace(&job->exec, nullptr);
    delete job->done;
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___COMMAND_JOB, znaAdmin___CommandJob, znaAdmin___CommandJob, commandJobFree, nullptr,
               nullptr);

namespace {

pb::Ref<pbString> commandText(const std::string &bytes)
{
    return pb::adopt(pbStringCreateFromUtf8(bytes.data(), (PB_INT)bytes.size()));
}

/* Removes the account databases' lock files that name pid: a command killed half-way leaves
   them, and they would refuse every later change. */
void removeAccountLocksOf(PB_INT pid)
{
    if (pid <= 0) return;
    const std::string id = std::to_string(pid);
    for (const char *file : kAccountLockFiles) {
        const auto content = zna::admin::readSystemFile(file, kLockFileMaxBytes);
        if (!content) continue;
        std::string_view held = *content;
        while (!held.empty() && (held.back() == '\n' || held.back() == ' ' || held.back() == '\0')) held.remove_suffix(1);
        if (held == id) unlink(zna::admin::systemPath(file).c_str());
    }
}

void commandJobProcessFunc(pbObj *argument)
{
    auto *job = znaAdmin___CommandJobFrom(argument);
    if (job->finished || !znaAdminExecuteEnd(job->exec)) return;
    job->finished = true;
    znaAdminExecuteEndDelSignalable(job->exec, job->signalable);
    while (pb::adopt(znaAdminExecuteOutput(job->exec))) {
    }
    const PB_INT result = znaAdminExecuteEndResult(job->exec);
    if (result < 0) removeAccountLocksOf(znaAdmin___ExecuteProcessId(job->exec));
    zna::admin::CommandDone done = std::move(*job->done);
    pbProcessHalt(job->process);
    done(job->written && result == 0);
}

}  // namespace

namespace zna::admin {

void startCommand(const std::vector<std::string> &argv, const std::string &trace, const std::string *input,
                  PB_INT timeLimitMs, CommandDone done)
{
    if (timeLimitMs < 0) timeLimitMs = accountTimeLimitMs.load();
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(commandText(trace).get()));
    znaAdminExecuteOptionsSetCharset(options.ptr(), PB_CHARSET_UTF_8);
    auto vector = pb::adopt(pbVectorCreate());
    for (const std::string &arg : argv) pbVectorAppendObj(vector.ptr(), pbStringObj(commandText(arg).get()));
    auto exec = pb::adopt(znaAdmin___ExecuteArgvTryCreate(options.get(), vector.get(), nullptr,
                                                          input ? ZNA_ADMIN___EXECUTE_FLAG_INPUT_PIPE : 0, timeLimitMs,
                                                          kCommandOutputCap, nullptr));
    if (!exec) return done(false);
    auto job = pb::adopt(znaAdmin___CommandJobCreateObj());
    job->written = true;
    if (input) {
        job->written = znaAdminExecuteInput(exec.get(), commandText(*input).get(), PB_TRUE);
        znaAdmin___ExecuteInputClose(exec.get());
    }
    job->done = new CommandDone(std::move(done));
    job->exec = exec.release();
    // The process holds the job until it halts, after the outcome was handed on.
    job->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, commandJobProcessFunc, znaAdmin___CommandJobObj(job.get()),
                                      "znaAdmin___CommandJobProcessFunc");
    job->signalable = pbSignalableCreateWithProcess(job->process);
    znaAdminExecuteEndAddSignalable(job->exec, job->signalable);
    pbProcessSchedule(job->process);
}

bool waitForCommand(const std::function<void(CommandDone)> &start)
{
    struct Outcome {
        pb::Ref<pbSignal> ended = pb::adopt(pbSignalCreate());
        std::atomic<bool> success{false};
    };
    auto outcome = std::make_shared<Outcome>();
    start([outcome](bool success) {
        outcome->success = success;
        pbSignalAssert(outcome->ended.get());
    });
    pbSignalWait(outcome->ended.get());
    return outcome->success;
}

bool runCommand(const std::vector<std::string> &argv, const std::string &trace, const std::string *input,
                PB_INT timeLimitMs)
{
    return waitForCommand(
        [&](CommandDone done) { startCommand(argv, trace, input, timeLimitMs, std::move(done)); });
}

}  // namespace zna::admin

extern "C" {

void znaAdmin___CommandSetTimeLimit(PB_INT timeLimitMs)
{
    accountTimeLimitMs = timeLimitMs < 0 ? kAccountCommandTimeLimitMs : timeLimitMs;
}

}  // extern "C"

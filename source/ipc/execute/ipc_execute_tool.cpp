/* The execute tool: picks a client command by (a unique prefix of) its name, connects with the
   access file through an access probe and runs the command on the session it found. It runs on
   the loader's thread, outside any process: it blocks while the probe works, until the probe
   ends or the abort signal (SIGINT, SIGTERM) comes. */
#include "ipc/execute/ipc_execute_private.h"

#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_probe.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

constexpr PB_INT kAccessFile = 0;
constexpr PB_INT kCommand = 1;

void error(pbMessageSink *out, const char *text)
{
    pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, text, -1);
}

/* The options up to the command, which ends them: false after the one error message. */
bool parse(pbVector *argv, pbMessageSink *out, pb::Ref<pbPath> *accessFile, pb::Ref<pbString> *command,
           pb::Ref<pbVector> *commandArgv)
{
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "access-file", -1, kAccessFile);
    pbOptDefSetFlags(def.ptr(), kAccessFile, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    pbOptDefSetArgOnly(def.ptr(), kCommand);
    pbOptDefSetReorder(def.ptr(), PB_FALSE);
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s", -1, pbOptSeqError(seq.get()));
            return false;
        }
        if (id == kAccessFile) {
            *accessFile = pb::adopt(pbPathTryDecode(pb::adopt(pbOptSeqArgString(seq.get())).get()));
            if (!*accessFile) {
                pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s: path invalid", -1,
                                             pbOptSeqOpt(seq.get()));
                return false;
            }
            continue;
        }
        *command = pb::adopt(pbOptSeqArgString(seq.get()));
        *commandArgv = pb::adopt(pbOptSeqRemainingArgv(seq.get()));
        return true;
    }
    error(out, "command expected");
    return false;
}

/* The probe's session once it ended with one; null when it failed or the wait was aborted. */
pb::Ref<ipcClientSession> connect(ipcAccess *acc, pbSignal *optionalAbortSignal)
{
    auto probe = pb::adopt(ipcAccessProbeCreate(acc, nullptr));
    auto done = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(done.get()));
    ipcAccessProbeEndAddSignalable(probe.get(), signalable.get());
    if (optionalAbortSignal) pbSignalAddSignalable(optionalAbortSignal, signalable.get());
    pbSignalWait(done.get());
    ipcAccessProbeEndDelSignalable(probe.get(), signalable.get());
    if (optionalAbortSignal) pbSignalDelSignalable(optionalAbortSignal, signalable.get());
    return pb::adopt(ipcAccessProbeClientSession(probe.get()));
}

}  // namespace

extern "C" {

PB_BOOL ipc___ExecuteTool(pbVector *argv, pbMessageSink *out, pbSignal *optionalAbortSignal)
{
    PB_ASSERT(argv);
    PB_ASSERT(out);
    pb::Ref<pbPath> accessFile;
    pb::Ref<pbString> command;
    pb::Ref<pbVector> commandArgv;
    if (!parse(argv, out, &accessFile, &command, &commandArgv)) return PB_FALSE;
    if (!pbNameCamelCaseOk(command.get(), PB_TRUE)) {
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%s: invalid command", -1, command.get());
        return PB_FALSE;
    }
    if (!commandArgv) commandArgv = pb::adopt(pbVectorCreate());
    PB_BOOL ambiguous = PB_FALSE;
    auto rec = pb::adopt(ipc___ExecuteTableRecord(command.get(), &ambiguous));
    if (!rec) {
        error(out, ambiguous ? "command name ambiguous" : "no such command");
        return PB_FALSE;
    }
    auto acc = pb::adopt(accessFile ? ipcAccessLoadFromFile(accessFile.get()) : ipcAccessLoad());
    if (!acc) {
        error(out, "failed to load access file");
        return PB_FALSE;
    }
    auto session = connect(acc.get(), optionalAbortSignal);
    if (!session) {
        error(out, "failed to connect");
        return PB_FALSE;
    }
    return ipc___ExecuteRecordInvoke(rec.get(), session.get(), commandArgv.get(), out, optionalAbortSignal);
}

}  // extern "C"

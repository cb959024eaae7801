/* The execute tool's client command "znaAdminRexec --command NAME [--tracefile PATH] [KEY=VALUE
   ...]": runs a remote function on the daemon through a remote execution client, prints its
   output lines as they come and succeeds when it ends with 0. Every line goes out at error
   level, the function's own output too. */
#include "ipc/execute/ipc_execute.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "trio/file/trio_file.h"
#include "trio/file/trio_file_options.h"
#include "zna_admin/rexec/zna_admin_rexec_client.h"
#include "zna_admin/rexec/zna_admin_rexec_command_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

constexpr PB_INT kRexecCommand = 0;
constexpr PB_INT kRexecTracefile = 1;
constexpr PB_INT kRexecParameter = 2;
/* The daemon answers each read within this long, so an abort is seen soon. */
constexpr PB_INT kRexecRequestTimeout = 1000;

ipcExecute *rexecCommand = nullptr;

void rexecError(pbMessageSink *out, pbString *text) { pbMessageSinkWrite(out, PB_MESSAGE_LEVEL_ERROR, nullptr, text); }

/* KEY=VALUE split at the first "="; one without "=" or without a key adds nothing. False, after
   its message, for a key no store member may have. */
bool rexecParameter(pbString *argument, pbStore **parameters, pbMessageSink *out)
{
    const PB_INT eq = pbStringFindChar(argument, 0, '=');
    if (eq <= 0) return true;
    auto key = pb::adopt(pbStringCreateFromLeading(argument, eq));
    if (!pbStoreAddressOk(key.get())) {
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "invalid parameter name: %s", -1, key.get());
        return false;
    }
    auto value = pb::adopt(pbStringCreateFromTrailing(argument, pbStringLength(argument) - eq - 1));
    pbStoreSetValue(parameters, key.get(), value.get());
    return true;
}

/* The command line in order: false after its one message. */
bool rexecParse(pbVector *argv, pbMessageSink *out, pb::Ref<pbString> *command, pb::Ref<pbString> *tracefile,
                pbStore **parameters)
{
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "command", -1, kRexecCommand);
    pbOptDefSetLongOptCstr(def.ptr(), "tracefile", -1, kRexecTracefile);
    for (PB_INT id : {kRexecCommand, kRexecTracefile})
        pbOptDefSetFlags(def.ptr(), id, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    pbOptDefSetArgOnly(def.ptr(), kRexecParameter);
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            rexecError(out, pb::adopt(pbOptSeqError(seq.get())).get());
            return false;
        }
        auto arg = pb::adopt(pbOptSeqArgString(seq.get()));
        if (id == kRexecCommand) *command = arg;
        else if (id == kRexecTracefile) *tracefile = arg;
        else if (!rexecParameter(arg.get(), parameters, out)) return false;
    }
    if (!*command) {
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "--command argument is required", -1);
        return false;
    }
    return true;
}

/* Prints the line, if any; true when there was one. */
bool rexecPrint(pbMessageSink *out, pbString *line)
{
    if (!line) return false;
    rexecError(out, line);
    pbStringRelease(line);
    return true;
}

}  // namespace

extern "C" {

PB_BOOL znaAdmin___Rexec(pbObj *, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                         pbSignal *optionalAbortSignal)
{
    PB_ASSERT(session);
    PB_ASSERT(argv);
    pb::Ref<pbString> command, tracefile;
    auto parameters = pb::adopt(pbStoreCreate());
    if (!rexecParse(argv, out, &command, &tracefile, parameters.ptr())) return PB_FALSE;

    pb::Ref<trioFile> trace;
    if (tracefile) {
        auto traceOptions = pb::adopt(trioFileOptionsCreate());
        trioFileOptionsSetFilename(traceOptions.ptr(), tracefile.get());
        trace = pb::adopt(trioFileCreate(traceOptions.get(), nullptr));
    }
    auto options = pb::adopt(znaAdminRexecOptionsCreate(command.get()));
    znaAdminRexecOptionsSetRequestTimeout(options.ptr(), kRexecRequestTimeout);
    if (pbStoreLength(parameters.get()) > 0) znaAdminRexecOptionsSetParameters(options.ptr(), parameters.get());
    auto client = pb::adopt(znaAdminRexecClientCreate(session, options.get(), nullptr));

    // After an abort the client is terminated once, and what it still brings is awaited without
    // the abort signal, which stays asserted.
    pbSignal *abort = optionalAbortSignal;
    while (!znaAdminRexecClientEnd(client.get())) {
        rexecPrint(out, znaAdminRexecClientBlockReceive(client.get(), abort));
        if (abort && pbSignalAsserted(abort)) {
            znaAdminRexecClientTerminate(client.get());
            abort = nullptr;
        }
    }
    while (rexecPrint(out, znaAdminRexecClientBlockReceive(client.get(), abort))) {
    }
    const PB_INT exitValue = znaAdminRexecClientExitValue(client.get());
    if (exitValue == 0) return PB_TRUE;
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "Rexec failed with %i", -1, exitValue);
    return PB_FALSE;
}

void znaAdmin___RemoteExecuteStartup(void)
{
    rexecCommand = ipcExecuteCreateCstr("znaAdminRexec", -1, znaAdmin___Rexec, nullptr);
}

void znaAdmin___RemoteExecuteShutdown(void) { pb::replace(&rexecCommand, nullptr); }

}  // extern "C"

/* The client command "trioTrace": the daemon's live trace, pulled through a trace IPC client on
   the execute tool's session, into a local file until the tool is aborted or the channel ends. */
#include "ipc/execute/ipc_execute.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "trio/ipc/trio_ipc_client.h"
#include "trio/trio_private.h"

namespace {

// These ids tie the rows of the option definition to the branches in traceParse. They must stay at
// zero or above, because a negative id from the parser is taken as an error.
constexpr PB_INT kTraceFilename = 0;
constexpr PB_INT kTraceVersion = 1;
constexpr PB_INT kTraceFlags = 2;
/* The server holds each read for up to this long while no buffer is full. */
constexpr PB_INT kTraceRequestTimeout = 30000;

// Holds the registered command from trio___IpcExecuteStartup until trio___IpcExecuteShutdown
// releases it.
ipcExecute *traceCommand = nullptr;

void traceError(pbMessageSink *out, const char *text) { pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, text, -1); }

/* The options in command-line order: false after the one error message. */
bool traceParse(pbVector *argv, pbMessageSink *out, pb::Ref<trioIpcOptions> *options, pb::Ref<pbPath> *path,
           pb::Ref<pbString> *filename)
{
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "filename", -1, kTraceFilename);
    pbOptDefSetLongOptCstr(def.ptr(), "version", -1, kTraceVersion);
    pbOptDefSetLongOptCstr(def.ptr(), "flags", -1, kTraceFlags);
    // Each of the three options takes an argument, which is why the loop below can fetch one
    // before it looks at the id.
    for (PB_INT id : {kTraceFilename, kTraceVersion, kTraceFlags})
        pbOptDefSetFlags(def.ptr(), id, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s", -1, pbOptSeqError(seq.get()));
            return false;
        }
        auto arg = pb::adopt(pbOptSeqArgString(seq.get()));
        if (id == kTraceVersion) {
            const trioVersion version = trioVersionFromString(arg.get());
            // Checked here because trioIpcOptionsSetVersion asserts a valid version, and a
            // mistyped argument should end in a message instead.
            if (!TRIO_VERSION_OK(version)) {
                pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s: invalid version '%s'", -1,
                                             pbOptSeqOpt(seq.get()), arg.get());
                return false;
            }
            trioIpcOptionsSetVersion(options->ptr(), version);
        } else if (id == kTraceFlags) {
            trioIpcOptionsSetFlags(options->ptr(), trioFlagsFromString(arg.get()));
        } else {
            *path = pb::adopt(pbPathTryDecode(arg.get()));
            // Text that does not decode leaves the path null, and a directory cannot be the output
            // file. The text as typed is kept beside the path for the caller's later messages.
            if (!*path || (pbPathFlags(path->get()) & PB_PATH_FLAG_DIRECTORY)) {
                pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s: invalid filename '%s'", -1,
                                             pbOptSeqOpt(seq.get()), arg.get());
                return false;
            }
            *filename = arg;
        }
    }
    // True does not mean that a filename was given: path stays null without one, and trace checks
    // that itself.
    return true;
}

/* False once a write failed. */
bool traceWrite(pbByteSink *file, pbBuffer *chunk)
{
    const bool ok = pbByteSinkWrite(file, chunk);
    // The caller's reference ends here whether or not the write succeeded, so a chunk must not be
    // used after this call.
    pbBufferRelease(chunk);
    return ok;
}

PB_BOOL trace(pbObj *, ipcClientSession *session, pbVector *argv, pbMessageSink *out, pbSignal *optionalAbortSignal)
{
    auto options = pb::adopt(trioIpcOptionsCreate());
    pb::Ref<pbPath> path;
    pb::Ref<pbString> filename;
    if (!traceParse(argv, out, &options, &path, &filename)) return PB_FALSE;
    if (!path) {
        traceError(out, "--filename argument is required");
        return PB_FALSE;
    }
    // Opened after the whole command line is accepted, so a bad option touches no file, and before
    // the client exists, so a file that cannot be opened starts no channel.
    auto file = pb::adopt(pbPathFileOpenByteSink(path.get()));
    if (!file) {
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "failed to open file '%s' for writing", -1,
                                     filename.get());
        return PB_FALSE;
    }
    // Has to precede the client's creation, which starts the channel at once with these options.
    // On an idle channel a read is then held for up to 30 seconds instead of the default 2.
    trioIpcOptionsSetRequestTimeout(options.ptr(), kTraceRequestTimeout);
    auto client = pb::adopt(trioIpcClientCreate(session, options.get(), nullptr));
    pbSignal *abort = optionalAbortSignal;
    bool written = true;
    // A null chunk does not end this loop, since it may mean an abort or the end; only the
    // client's end or a failed write does. After an abort the loop goes on writing chunks until
    // the client reports its end.
    while (written && !trioIpcClientEnd(client.get())) {
        if (pbBuffer *chunk = trioIpcClientBlockReceive(client.get(), abort)) written = traceWrite(file.get(), chunk);
        if (abort && pbSignalAsserted(abort)) {
            trioIpcClientTerminate(client.get());
            // An asserted signal would make each further trioIpcClientBlockReceive return without
            // waiting, so the loop would spin until the stop is complete. Without the signal it
            // waits for a chunk or the end.
            abort = nullptr;
        }
    }
    // What came before the end, a channel that ran full above all, belongs in the file too.
    while (written)
        if (pbBuffer *chunk = trioIpcClientReceive(client.get())) written = traceWrite(file.get(), chunk);
        else break;
    // A failed write can leave the loops while the channel still runs. If an abort has already
    // terminated the client, this second call has no effect.
    if (!written) trioIpcClientTerminate(client.get());
    // Flushed before the sink is asked for its error, so that a failure in the flush is reported
    // too.
    pbByteSinkFlush(file.get());
    // The connection error comes first: if the file failed as well, this is the one message
    // written. The chunks received until then have still gone to the file.
    if (trioIpcClientError(client.get())) {
        traceError(out, "ipc client connection error");
        return PB_FALSE;
    }
    if (pbByteSinkError(file.get())) {
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "I/O error while writing to file '%s'", -1,
                                     filename.get());
        return PB_FALSE;
    }
    return PB_TRUE;
}

}  // namespace

extern "C" {

void trio___IpcExecuteStartup(void) { traceCommand = ipcExecuteCreateCstr("trioTrace", -1, trace, nullptr); }

void trio___IpcExecuteShutdown(void) { pb::replace(&traceCommand, nullptr); }

}  // extern "C"

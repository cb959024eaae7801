/* The client commands of the execute tool, one per IPC function: each builds its request, sends
   it over the tool's session, waits for the end and reports to the tool's message sink. They run
   on the tool's thread, outside any process. */
#include "dbg/dbg_private.h"
#include "dbg/dbg_statistics.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/function/ipc_function_payload_internal.h"
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"
#include "trio/file/trio_file_options.h"

namespace {

/* The abort's request is never answered: the command stops waiting after this. */
constexpr PB_INT kAbortWaitMs = 1000;

// What a query asks for without --all: five separate bits that add up to 0x37.
constexpr PB_INT kBaseFlags = PB_PROCESS_STATISTICS_FLAG_FAMILIES | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST |
                              PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET |
                              PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_CREATION |
                              PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET;
// Adds the three per-process bits, 0x380, to the base set for --all.
constexpr PB_INT kAllFlags = kBaseFlags | PB_PROCESS_STATISTICS_FLAG_PROCESSES |
                             PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION |
                             PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET;
// Shares no bit with the two sets above, so adding it for --reset leaves the choice of what is
// read as it was.
constexpr PB_INT kResetFlags = PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET_RESET |
                               PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET_RESET |
                               PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET_RESET;
// These numbers leave the tool inside the query's store. A changed flag value or set stops the
// build here instead of altering the request unnoticed.
static_assert(kBaseFlags == 0x37 && kAllFlags == 0x3b7 && kResetFlags == 0x448);

// For fixed texts; messages that carry values use pbMessageSinkWriteFormatCstr.
void error(pbMessageSink *out, const char *text) { pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, text, -1); }

/* Waits until the request ended, the abort signal came or, with a bound, that much time passed:
   a signalable on the request's end asserts a signal of its own, chained to the abort signal. */
void waitForEnd(ipcClientRequest *request, pbSignal *optionalAbort, PB_INT boundMs = -1)
{
    // Both causes assert this one signal, so the wait does not tell which came, nor whether the
    // time ran out. A caller that needs to know must test the request or the abort signal itself.
    auto done = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(done.get()));
    ipcClientRequestEndAddSignalable(request, signalable.get());
    if (optionalAbort) pbSignalAddSignal(optionalAbort, done.get());
    // A negative bound means no limit, which is how ask waits; a bound of 0 would already be a
    // timed wait.
    if (boundMs < 0)
        pbSignalWait(done.get());
    else
        pbSignalWaitTimed(done.get(), boundMs);
    // done is local while the abort signal belongs to the caller, so the link is taken off before
    // done is released.
    if (optionalAbort) pbSignalDelSignal(optionalAbort, done.get());
    ipcClientRequestEndDelSignalable(request, signalable.get());
}

/* Sends the request and waits for its end: null after an abort (silent) or an error answer
   (reported with prefix), else the ended request. */
pb::Ref<ipcClientRequest> ask(ipcClientSession *session, const char *function, pbBuffer *payload,
                              pbSignal *optionalAbort, pbMessageSink *out, const char *prefix)
{
    // A null payload is passed on for functions that take no values, such as the trace stop and
    // the statistics.
    auto request = pb::adopt(ipcClientRequestCreateCstr(session, function, -1, payload, nullptr));
    waitForEnd(request.get(), optionalAbort);
    // Must come before the assertion: after an abort the request may still be unfinished, and the
    // assertion would fail. An abort also wins over an answer that arrived at the same time.
    if (optionalAbort && pbSignalAsserted(optionalAbort)) return nullptr;
    PB_ASSERT(ipcClientRequestEnd( request.get() ));
    if (ipcClientRequestError(request.get())) {
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%sipcClientRequestError(): true", -1,
                                     pb::adopt(pbStringCreateFromCstr(prefix, -1)).get());
        return nullptr;
    }
    return request;
}

/* Sends the query and restores the result: null after an abort, an error answer (reported) or
   an undecodable answer (silent). */
pb::Ref<pbProcessStatisticsResult> dbg___ExecuteProcessesTryQuery(ipcClientSession *session, PB_INT flags,
                                                                  pbSignal *optionalAbort, pbMessageSink *out)
{
    auto query = pb::adopt(pbProcessStatisticsQueryCreate());
    pbProcessStatisticsQuerySetFlags(query.ptr(), flags);
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), pb::adopt(pbProcessStatisticsQueryStore(query.get(), PB_FALSE)).get());
    auto request = ask(session, "dbgProcesses", pb::adopt(pbEncoderBuffer(encoder.get())).get(), optionalAbort, out,
                       "[dbg___ExecuteProcessesTryQuery()] ");
    if (!request) return nullptr;
    // An answer without a payload takes the same way as an undecodable one: store stays null and
    // null is returned without a message.
    auto payload = pb::adopt(ipcClientRequestResponsePayload(request.get()));
    auto store = pb::adopt(payload ? dbg___StoreTryDecode(payload.get()) : nullptr);
    return store ? pb::adopt(pbProcessStatisticsResultRestore(store.get())) : nullptr;
}

}  // namespace

extern "C" {

// Unpacks an answer that consists of one store, using the payload decoder that the IPC functions
// share. The returned reference belongs to the caller; null means the payload did not decode.
pbStore *dbg___StoreTryDecode(pbBuffer *payload)
{
    PB_ASSERT(payload);
    ipc___FunctionPayload values = {};
    if (!ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_STORE, payload, &values)) return nullptr;
    // Clearing the values gives up the references they hold, so the store needs one of its own
    // before that.
    pbStore *store = pb::retain(values.store).release();
    ipc___FunctionPayloadClear(&values);
    return store;
}

// Goes around ask, which asserts that the request ended and would fail here once 1000 ms pass
// without an answer. The command succeeds whether the wait ended by time, by the abort signal or
// by the request's end.
PB_BOOL dbg___ExecuteAbort(pbObj *, ipcClientSession *session, pbVector *, pbMessageSink *, pbSignal *optionalAbort)
{
    PB_ASSERT(session);
    auto request = pb::adopt(ipcClientRequestCreateCstr(session, "dbgAbort", -1, nullptr, nullptr));
    waitForEnd(request.get(), optionalAbort, kAbortWaitMs);
    return PB_TRUE;
}

// Turns the options into trace file options and sends them. None is required: one left out keeps
// the value from trioFileOptionsCreate. A bad option ends the command before a request is made.
PB_BOOL dbg___ExecuteTraceStart(pbObj *, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                                pbSignal *optionalAbort)
{
    PB_ASSERT(session);
    PB_ASSERT(argv);
    PB_ASSERT(out);
    // The ids start at 0, which keeps them apart from the negative results that the loop treats as
    // errors.
    enum : PB_INT { kFilename, kVersion, kFlags };
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "filename", -1, kFilename);
    pbOptDefSetLongOptCstr(def.ptr(), "version", -1, kVersion);
    pbOptDefSetLongOptCstr(def.ptr(), "flags", -1, kFlags);
    // The loop reads an argument for whichever id it gets, so an option added here has to be
    // declared with one too.
    for (PB_INT id : {kFilename, kVersion, kFlags}) pbOptDefSetFlags(def.ptr(), id, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    auto options = pb::adopt(trioFileOptionsCreate());
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        // Passed over before the test for negative ids, so that it cannot end up in the error
        // branch.
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s", -1, pbOptSeqError(seq.get()));
            return PB_FALSE;
        }
        auto argument = pb::adopt(pbOptSeqArgString(seq.get()));
        if (id == kFilename) {
            trioFileOptionsSetFilename(options.ptr(), argument.get());
        } else if (id == kVersion) {
            const trioVersion version = trioVersionFromString(argument.get());
            // Refused here, with the option and its text in the message, so an unreadable version
            // is not sent on.
            if (!TRIO_VERSION_OK(version)) {
                pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s: invalid version '%s'", -1,
                                             pbOptSeqOpt(seq.get()), argument.get());
                return PB_FALSE;
            }
            trioFileOptionsSetVersion(options.ptr(), version);
        } else if (id == kFlags) {
            trioFileOptionsSetFlags(options.ptr(), trioFlagsFromString(argument.get()));
        }
    }
    auto store = pb::adopt(trioFileOptionsStore(options.get(), PB_FALSE));
    // The store's encoding is the payload as it stands, whereas the processes query wraps its
    // store with a pbEncoder. The two requests differ in form.
    auto payload = pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store.get()));
    // False covers both an abort, which prints nothing, and an error answer, which ask has already
    // reported.
    return ask(session, "dbgTraceStart", payload.get(), optionalAbort, out, "") ? PB_TRUE : PB_FALSE;
}

PB_BOOL dbg___ExecuteTraceStop(pbObj *, ipcClientSession *session, pbVector *, pbMessageSink *out,
                               pbSignal *optionalAbort)
{
    PB_ASSERT(session);
    PB_ASSERT(out);
    return ask(session, "dbgTraceStop", nullptr, optionalAbort, out, "") ? PB_TRUE : PB_FALSE;
}

// Fetches the statistics as a store, restores them and writes them as text to the sink. After an
// abort or an error answer the payload is not looked at.
PB_BOOL dbg___ExecuteStatistics(pbObj *, ipcClientSession *session, pbVector *, pbMessageSink *out,
                                pbSignal *optionalAbort)
{
    PB_ASSERT(session);
    PB_ASSERT(out);
    auto request = ask(session, "dbgStatistics", nullptr, optionalAbort, out, "");
    if (!request) return PB_FALSE;
    auto payload = pb::adopt(ipcClientRequestResponsePayload(request.get()));
    auto store = pb::adopt(payload ? dbg___StoreTryDecode(payload.get()) : nullptr);
    // Reported here because ask saw a successful request and printed nothing; the processes query
    // stays silent in the same case.
    if (!store) {
        error(out, "pbStoreBinaryTryDecodeFromBuffer(): null");
        return PB_FALSE;
    }
    dbg___StatisticsWriteText(pb::adopt(dbgStatisticsRestore(store.get())).get(), out);
    return PB_TRUE;
}

// Writes the process statistics to a file, resets them, or does both with a single request. The
// options are checked completely before anything is sent, so a wrong command line resets nothing.
PB_BOOL dbg___ExecuteProcesses(pbObj *, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                               pbSignal *optionalAbort)
{
    PB_ASSERT(session);
    PB_ASSERT(argv);
    PB_ASSERT(out);
    // The three format ids share the last branch of the loop. A new option needs a branch of its
    // own before that one, or it would be taken for CSV.
    enum : PB_INT { kOutputFile, kReset, kAll, kStore, kJson, kCsv };
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "output-file", -1, kOutputFile);
    pbOptDefSetShortOpt(def.ptr(), 'o', kOutputFile);
    pbOptDefSetFlags(def.ptr(), kOutputFile, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    pbOptDefSetLongOptCstr(def.ptr(), "reset", -1, kReset);
    pbOptDefSetShortOpt(def.ptr(), 'r', kReset);
    pbOptDefSetLongOptCstr(def.ptr(), "all", -1, kAll);
    pbOptDefSetShortOpt(def.ptr(), 'a', kAll);
    pbOptDefSetLongOptCstr(def.ptr(), "store", -1, kStore);
    pbOptDefSetLongOptCstr(def.ptr(), "json", -1, kJson);
    pbOptDefSetLongOptCstr(def.ptr(), "csv", -1, kCsv);
    pb::Ref<pbPath> path;
    bool reset = false, all = false;
    // Negative means no format was given. The default is filled in after the loop, so that it
    // cannot conflict with a format the user names.
    PB_INT format = -1;
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "[dbg___ExecuteProcesses()] %~s", -1,
                                         pbOptSeqError(seq.get()));
            return PB_FALSE;
        }
        if (id == kOutputFile) {
            path = pb::adopt(pbPathTryDecode(pb::adopt(pbOptSeqArgString(seq.get())).get()));
            if (!path) {
                pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s: path invalid", -1,
                                             pbOptSeqOpt(seq.get()));
                return PB_FALSE;
            }
        } else if (id == kReset) {
            reset = true;
        } else if (id == kAll) {
            all = true;
        } else {
            const PB_INT chosen = id == kStore ? DBG___PROCESSES_FORMAT_STORE
                                  : id == kJson ? DBG___PROCESSES_FORMAT_JSON
                                                : DBG___PROCESSES_FORMAT_CSV;
            // Repeating a format is accepted, as in --json --json, while --json --csv is refused
            // at the second option.
            if (format >= 0 && format != chosen) {
                pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr,
                                             "[dbg___ExecuteProcesses()] %~s: conflicting formats", -1,
                                             pbOptSeqOpt(seq.get()));
                return PB_FALSE;
            }
            format = chosen;
        }
    }
    // A reset needs no file. Without one, and without a reset, the query would have nothing to
    // show for itself.
    if (!path && !reset) {
        error(out, "[dbg___ExecuteProcesses()] --output-file/-o is required");
        return PB_FALSE;
    }

    // The flags come to 0x37 with neither option, 0x3b7 with --all, 0x47f with --reset and 0x7ff
    // with both. Reading and resetting travel in the same request.
    auto result = dbg___ExecuteProcessesTryQuery(session, (all ? kAllFlags : kBaseFlags) | (reset ? kResetFlags : 0),
                                                 optionalAbort, out);
    if (!result) return PB_FALSE;
    // With --reset alone the result is dropped; that it arrived and could be restored is the
    // success reported.
    if (!path) return PB_TRUE;
    if (format < 0) format = DBG___PROCESSES_FORMAT_STORE;
    // A result without what the CSV reads is no answer of the daemon's: undecodable, silent.
    if (format == DBG___PROCESSES_FORMAT_CSV && !dbg___ProcessesResultComplete(result.get(), all ? PB_TRUE : PB_FALSE))
        return PB_FALSE;
    // The writer is told by the last flag which of the two sets the result was asked with, and its
    // outcome is the command's.
    return dbg___ProcessesTryWrite(result.get(), path.get(), format, all ? PB_TRUE : PB_FALSE, out);
}

}  // extern "C"

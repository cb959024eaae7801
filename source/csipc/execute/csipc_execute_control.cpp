/* The execute tool's client command "csipcControlTerminateSetDesired IDENTIFIER": asks the daemon
   to set a terminate flag desired. The identifier is sent as given; the daemon checks it. */
#include "csipc/csipc_private.h"
#include "ipc/client/ipc_client_request_internal.h"
#include "ipc/execute/ipc_execute.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Registers a client command at start-up and, when it is called, turns its single argument into
// one request to the daemon. The command encodes the argument, sends it, waits for the end or an
// abort, and reports the outcome as its return value. Failures other than an abort also write a
// message to the sink.
ipcExecute *executeControlTerminateSetDesired = nullptr;

}  // namespace

extern "C" {

PB_BOOL csipc___ExecuteControlTerminateSetDesiredFunc(pbObj *, ipcClientSession *session, pbVector *argv,
                                                      pbMessageSink *out, pbSignal *optionalAbort)
{
    PB_ASSERT(session);
    PB_ASSERT(argv);
    PB_ASSERT(out);
    // Exactly one argument is accepted; with none or two, nothing is sent.
    if (pbVectorLength(argv) != 1) {
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "argv invalid", -1);
        return PB_FALSE;
    }
    auto encoder = pb::adopt(pbEncoderCreate());
    // The payload is this one string, matching the string shape that the daemon's row for the same
    // function name declares.
    pbEncoderEncodeString(encoder.get(), pb::adopt(pbStringFrom(pbVectorObjAt(argv, 0))).get());
    auto request = pb::adopt(ipcClientRequestCreateCstr(session, "csipcControlTerminateSetDesired", -1,
                                                        pb::adopt(pbEncoderBuffer(encoder.get())).get(), nullptr));
    ipc___ClientRequestEndWait(request.get(), optionalAbort);
    // The wait can return because of the abort signal with the request still running, so this test
    // must come before the assertion that the request has ended. An abort returns false without a
    // message, even if the request ended at the same moment.
    if (optionalAbort && pbSignalAsserted(optionalAbort)) return PB_FALSE;
    PB_ASSERT(ipcClientRequestEnd( request.get() ));
    if (ipcClientRequestError(request.get())) {
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "ipcClientRequestError(): true", -1);
        return PB_FALSE;
    }
    return PB_TRUE;
}

void csipc___ExecuteControlStartup(void)
{
    executeControlTerminateSetDesired = ipcExecuteCreateCstr("csipcControlTerminateSetDesired", -1,
                                                             csipc___ExecuteControlTerminateSetDesiredFunc, nullptr);
}

void csipc___ExecuteControlShutdown(void) { pb::replace(&executeControlTerminateSetDesired, nullptr); }

}  // extern "C"

/* The control functions: "ipcControlStart" makes a control server session; the five others find
   the connection's session by the identifier their payload starts with and hand it the rest. A
   payload without an identifier, or one naming no session of the connection, is left unanswered
   without a trace. Their rows take the payload raw: what follows the identifier is the session's
   to read, a forwarded request's payload among it. */
#include "ipc/control/ipc_control_functions_private.h"

#include "ipc/control/ipc_control_notify_flags.h"
#include "ipc/control/ipc_control_server_session_private.h"
#include "ipc/control/ipc_control_server_session_table_private.h"
#include "ipc/ipc_private.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

using Handler = void (*)(ipcControlServerSession *, ipcServerRequest *, pbDecoder *);

// There is no control session to look up yet, so this row passes on the request alone and leaves
// the payload to the session code.
void start(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    ipc___ControlServerSessionHandleStart(req);
}

// The handler is a template argument, so each row gets a plain function of its own with the row's
// signature, and the lookup is written once.
template <Handler handler>
void found(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    // The same decoder goes on to the handler, already past the identifier, so the handler must
    // not start again from the raw payload.
    auto dec = pb::adopt(pbDecoderCreate(values->raw));
    pb::Ref<pbIdentifier> ident;
    if (!ipc___ControlDecodeIdentifier(dec.get(), ident.ptr())) return;
    auto sess = pb::adopt(ipcServerRequestSession(req));
    // The lookup needs both the connection's session and the identifier. The reference it gives is
    // held until the handler has returned.
    auto css = pb::adopt(ipc___ControlServerSessionTableLookup(sess.get(), ident.get()));
    if (css) handler(css.get(), req, dec.get());
}

constexpr ipc___FunctionRow kFunctions[] = {
    {"ipcControlStart", IPC___FUNCTION_PAYLOAD_RAW, start},
    {"ipcControlStop", IPC___FUNCTION_PAYLOAD_RAW, found<ipc___ControlServerSessionHandleStop>},
    {"ipcControlSetNotify", IPC___FUNCTION_PAYLOAD_RAW, found<ipc___ControlServerSessionHandleSetNotify>},
    {"ipcControlState", IPC___FUNCTION_PAYLOAD_RAW, found<ipc___ControlServerSessionHandleState>},
    {"ipcControlTerminate", IPC___FUNCTION_PAYLOAD_RAW, found<ipc___ControlServerSessionHandleTerminate>},
    {"ipcControlRequest", IPC___FUNCTION_PAYLOAD_RAW, found<ipc___ControlServerSessionHandleRequest>},
};

// Set between startup and shutdown only.
ipc___FunctionRows *controlFunctions = nullptr;

}  // namespace

extern "C" {

void ipc___ControlFunctionsStartup(void) { controlFunctions = ipc::functionRowsCreate(kFunctions); }

void ipc___ControlFunctionsShutdown(void)
{
    ipc___FunctionRowsRelease(controlFunctions);
    // Replaced after the release so that the old pointer is not kept.
    controlFunctions = ipc___Invalid<ipc___FunctionRows>();
}

// Expects the integer 0, the session's identifier, the controllable's identifier and then the end
// of the payload. The outputs are replaced only when all of that holds, so on false the caller's
// values are as before.
PB_BOOL ipc___ControlDecodeStart(pbBuffer *payload, pbIdentifier **sessionIdentifier,
                                 pbIdentifier **controllableIdentifier)
{
    PB_ASSERT(payload);
    PB_ASSERT(sessionIdentifier);
    PB_ASSERT(controllableIdentifier);
    auto dec = pb::adopt(pbDecoderCreate(payload));
    // Starts at a value the check refuses, so only a decoded 0 passes.
    PB_INT zero = -1;
    pb::Ref<pbIdentifier> sess, cbl;
    if (!pbDecoderTryDecodeInt(dec.get(), &zero) || zero != 0) return PB_FALSE;
    if (!pbDecoderTryDecodeIdentifier(dec.get(), sess.ptr())) return PB_FALSE;
    if (!pbDecoderTryDecodeIdentifier(dec.get(), cbl.ptr())) return PB_FALSE;
    // Bytes after the second identifier make the whole payload invalid.
    if (pbDecoderRemaining(dec.get()) != 0) return PB_FALSE;
    pb::replace(sessionIdentifier, sess.release());
    pb::replace(controllableIdentifier, cbl.release());
    return PB_TRUE;
}

// Leaves the decoder just behind the identifier, for the caller to read on. The output is
// untouched on false.
PB_BOOL ipc___ControlDecodeIdentifier(pbDecoder *dec, pbIdentifier **identifier)
{
    PB_ASSERT(dec);
    PB_ASSERT(identifier);
    pb::Ref<pbIdentifier> ident;
    if (!pbDecoderTryDecodeIdentifier(dec, ident.ptr())) return PB_FALSE;
    pb::replace(identifier, ident.release());
    return PB_TRUE;
}

PB_BOOL ipc___ControlDecodeNothingMore(pbDecoder *dec)
{
    PB_ASSERT(dec);
    // Both tests are needed: a decoder may have nothing left and still have failed on the way.
    return !pbDecoderError(dec) && pbDecoderRemaining(dec) == 0;
}

// Takes one string and nothing after it. The flags are written only once both conditions hold.
PB_BOOL ipc___ControlDecodeSetNotify(pbDecoder *dec, PB_INT *notifyFlags)
{
    PB_ASSERT(dec);
    PB_ASSERT(notifyFlags);
    pb::Ref<pbString> text;
    if (!pbDecoderTryDecodeString(dec, text.ptr()) || pbDecoderRemaining(dec) != 0) return PB_FALSE;
    *notifyFlags = ipcControlNotifyFlagsFromString(text.get());
    return PB_TRUE;
}

// The function name comes first, and whatever follows it is the payload, passed on undecoded.
PB_BOOL ipc___ControlDecodeRequest(pbDecoder *dec, pbString **function, pbBuffer **payload)
{
    PB_ASSERT(dec);
    PB_ASSERT(function);
    PB_ASSERT(payload);
    pb::Ref<pbString> name;
    // A string that decodes but is not an acceptable name is refused like one that does not
    // decode.
    if (!pbDecoderTryDecodeString(dec, name.ptr()) || !pbNameOk(name.get(), PB_TRUE)) return PB_FALSE;
    auto rest = pb::adopt(pbBufferCreate());
    // Reads exactly what remains, so unlike the other decoders this one needs no check for bytes
    // left over.
    if (!pbDecoderTryRead(dec, rest.ptr(), pbDecoderRemaining(dec))) return PB_FALSE;
    pb::replace(function, name.release());
    pb::replace(payload, rest.release());
    return PB_TRUE;
}

}  // extern "C"

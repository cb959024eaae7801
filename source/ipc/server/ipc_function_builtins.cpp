/* The four functions every server answers whatever else is loaded: the product's version, the
   function table, the server's identifier and the time. Each takes no payload; a request with
   one stays unanswered and so gets its error response when the session releases it. */
#include "ipc/function/ipc_function.h"

#include <iterator>

#include "ipc/function/ipc_function_table.h"
#include "ipc/ipc_private.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_timezone.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_timestamp.h"

namespace {

// Answers requests for basic facts about the product and the running server. Start-up registers
// the row table through one holder, and releasing that holder at shutdown unregisters the rows. A
// handler creates an encoder, writes its values one after another and passes it here, where the
// buffer is taken and sent as a success. The values are written without labels, so their order and
// types are what a client has to rely on.
void respond(ipcServerRequest *request, pbEncoder *answer)
{
    ipcServerRequestRespond(request, PB_TRUE, pb::adopt(pbEncoderBuffer(answer)).get());
}

void version(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    auto answer = pb::adopt(pbEncoderCreate());
    // Two strings come first, then four integers; a value inserted between them would shift the
    // ones after it.
    pbEncoderEncodeString(answer.get(), pb::adopt(pbRuntimeVersionProductName()).get());
    pbEncoderEncodeString(answer.get(), pb::adopt(pbRuntimeVersionProductFriendlyName()).get());
    pbEncoderEncodeInt(answer.get(), pbRuntimeVersionProductVersionMajor());
    pbEncoderEncodeInt(answer.get(), pbRuntimeVersionProductVersionMinor());
    pbEncoderEncodeInt(answer.get(), pbRuntimeVersionProductVersionRelease());
    // The last number is taken from the version of the pb module, not from the product version or
    // this library's.
    pbEncoderEncodeInt(answer.get(), pbModuleVersionCompatibility(pb::adopt(pbModuleVersion(pbModule())).get()));
    respond(request, answer.get());
}

void functionTable(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    auto answer = pb::adopt(pbEncoderCreate());
    // The list includes these built-ins themselves, since they are registered in the same table.
    pbEncoderEncodeStringVector(answer.get(), pb::adopt(ipcFunctionTableFunctionNamesVector()).get());
    respond(request, answer.get());
}

/* The options in force when the server accepted the connection, not the server's current ones. */
void identifier(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    // The options are reached through the request's session; the references taken on the way are
    // dropped when the handler returns.
    auto session = pb::adopt(ipcServerRequestSession(request));
    auto options = pb::adopt(ipcServerSessionOptions(session.get()));
    auto answer = pb::adopt(pbEncoderCreate());
    // Encoded as an optional string, so a server without an identifier still gives a successful
    // answer.
    pbEncoderEncodeOptionalString(answer.get(), pb::adopt(ipcServerOptionsIdentifier(options.get())).get());
    respond(request, answer.get());
}

void time(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    auto answer = pb::adopt(pbEncoderCreate());
    // The clock is read here and again for the timestamp below, so the two values need not
    // describe exactly the same instant.
    pbEncoderEncodeString(answer.get(), pb::adopt(pbTimeToString(pb::adopt(pbTimeNow()).get())).get());
    pbEncoderEncodeInt(answer.get(), pbTimezoneUtcOffset());
    pbEncoderEncodeInt(answer.get(), pbTimestamp());
    respond(request, answer.get());
}

// The payload shape is checked before a handler is called and start-up passes no closure, which is
// why the handlers leave both arguments unnamed.
constexpr ipc___FunctionRow kBuiltins[] = {
    {"ipcVersion", IPC___FUNCTION_PAYLOAD_NONE, version},
    {"ipcFunctionTable", IPC___FUNCTION_PAYLOAD_NONE, functionTable},
    {"ipcIdentifier", IPC___FUNCTION_PAYLOAD_NONE, identifier},
    {"ipcTime", IPC___FUNCTION_PAYLOAD_NONE, time},
};

// Null before start-up, then the one reference that keeps the functions registered.
ipc___FunctionRows *builtins = nullptr;

}  // namespace

extern "C" {

void ipc___BuiltinsStartup(void) { builtins = ipc::functionRowsCreate(kBuiltins); }

// The function table must still be up, because releasing the holder takes each record out of it.
void ipc___BuiltinsShutdown(void)
{
    ipc___FunctionRowsRelease(builtins);
    builtins = ipc___Invalid<ipc___FunctionRows>();
}

}  // extern "C"

/* A module's IPC functions as one constexpr table of rows: name, payload shape, handler. The
   holder registers every row at start-up and its release unregisters them all, in table order:

       constexpr ipc___FunctionRow kRows[] = {
           {"fooStatus", IPC___FUNCTION_PAYLOAD_NONE, status},
           {"fooSet", IPC___FUNCTION_PAYLOAD_STORE, set},  // handler reads values->store
       };
       ipc___FunctionRows *rows = nullptr;
       void foo___IpcStartup(void) { rows = ipc::functionRowsCreate(kRows); }
       void foo___IpcShutdown(void) { pb::replace(&rows, nullptr); }

   A request whose payload is not exactly its row's shape never reaches the handler: it is
   answered at once with the error response (ipcServerRequestRespond(request, PB_FALSE, nullptr),
   the answer a request released unanswered gets too). */
#pragma once

#include "ipc/function/ipc_function_payload_internal.h"
#include "ipc/server/ipc_server_request.h"

PB_EXTERN_C_BEGIN

/* Runs like an ipcFunctionInvokeFunc, with the decoded payload lent for the call: the handler
   retains what it keeps. */
typedef void (*ipc___FunctionRowFunc)(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *values);

typedef struct ipc___FunctionRow {
    const char *name;
    PB_INT shape; /* IPC___FUNCTION_PAYLOAD_... */
    ipc___FunctionRowFunc func;
} ipc___FunctionRow;

typedef struct ipc___FunctionRows ipc___FunctionRows;

/* Registers the count rows (which must outlive the holder: a static table) with one closure for
   all (may be null). A name that is not a function name or is registered already aborts, as
   ipcFunctionCreate does. */
ipc___FunctionRows *ipc___FunctionRowsCreate(const ipc___FunctionRow *rows, PB_INT count, pbObj *closure);

/* "Encode a store and respond": a success whose payload is the store as one encoded Store. */
void ipc___FunctionRespondStore(ipcServerRequest *request, pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___FUNCTION_ROWS, ipc___FunctionRows, ipc___FunctionRows);

#ifdef __cplusplus
namespace ipc {

/* The holder of a whole constexpr table. */
template <size_t N>
ipc___FunctionRows *functionRowsCreate(const ipc___FunctionRow (&rows)[N], pbObj *closure = nullptr)
{
    return ipc___FunctionRowsCreate(rows, (PB_INT)N, closure);
}

}  // namespace ipc
#endif

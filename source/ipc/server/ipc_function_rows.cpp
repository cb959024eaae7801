/* The holder of a module's IPC function rows: one registration per row, each with a binding that
   decodes the payload by the row's shape before the handler runs, and one release for all. */
#include "ipc/server/ipc_function_rows_internal.h"

#include "ipc/function/ipc_function.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct ipc___FunctionRows {
    pbObj obj;
    PB_INT count;
    ipcFunction **functions;
};

namespace {

/* What one registered row runs with: its row and the holder's closure. */
struct Binding {
    pbObj obj;
    const ipc___FunctionRow *row;
    pbObj *closure;
};

void bindingFree(pbObj *obj)
{
    auto *binding = (Binding *)obj;
    pb::replace(&binding->closure, nullptr);
}

void rowsFree(pbObj *obj)
{
    ipc___FunctionRows *rows = ipc___FunctionRowsFrom(obj);
    if (!rows->functions) return;
    // In table order, as they were registered.
    for (PB_INT i = 0; i < rows->count; i++) pb::replace(&rows->functions[i], nullptr);
    delete[] rows->functions;
    rows->functions = nullptr;
}

}  // namespace

PB_SORT_DEFINE(ipc, IPC___FUNCTION_ROW_BINDING, .free = bindingFree);
PB_OBJ_CREATE_DEFINE(bindingCreateObj, Binding, ipc___sort_IPC___FUNCTION_ROW_BINDING);
PB_TYPE_DEFINE(ipc, IPC___FUNCTION_ROWS, ipc___FunctionRows, ipc___FunctionRows, rowsFree, nullptr, nullptr);

namespace {

void invoke(pbObj *closure, ipcServerRequest *request)
{
    PB_ASSERT(request);
    const Binding *binding = (const Binding *)closure;
    ipc___FunctionPayload payload = {};
    if (!ipc___FunctionPayloadTryDecode(binding->row->shape, pb::adopt(ipcServerRequestPayload(request)).get(),
                                        &payload)) {
        ipcServerRequestRespond(request, PB_FALSE, nullptr);
        return;
    }
    binding->row->func(binding->closure, request, &payload);
    ipc___FunctionPayloadClear(&payload);
}

}  // namespace

extern "C" {

ipc___FunctionRows *ipc___FunctionRowsCreate(const ipc___FunctionRow *rows, PB_INT count, pbObj *closure)
{
    PB_ASSERT(rows);
    PB_ASSERT(count > 0);
    auto holder = pb::adopt(ipc___FunctionRowsCreateObj());
    holder->functions = new ipcFunction *[count]();
    holder->count = count;
    for (PB_INT i = 0; i < count; i++) {
        PB_ASSERT(rows[i].name);
        PB_ASSERT(IPC___FUNCTION_PAYLOAD_OK( rows[i].shape ));
        PB_ASSERT(rows[i].func);
        auto binding = pb::adopt(bindingCreateObj());
        binding->row = &rows[i];
        if (closure) binding->closure = pbObjRetain(closure);
        holder->functions[i] = ipcFunctionCreateCstr(rows[i].name, -1, invoke, &binding->obj);
    }
    return holder.release();
}

void ipc___FunctionRespondStore(ipcServerRequest *request, pbStore *store)
{
    PB_ASSERT(request);
    PB_ASSERT(store);
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), store);
    ipcServerRequestRespond(request, PB_TRUE, pb::adopt(pbEncoderBuffer(encoder.get())).get());
}

}  // extern "C"

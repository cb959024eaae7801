/* "dbgTraceStart" and "dbgTraceStop": the IPC functions that run one trace file of their own
   beside the configured outputs. The file is written below the trace root only: a client names it
   by one resource component, never by a path. */
#include "dbg/dbg_private.h"
#include "ipc/execute/ipc_execute.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"
#include "trio/file/trio_file.h"
#include "trio/file/trio_file_options.h"

/* The one trace file and its lock, the closure of both functions: a request still running when
   the module stops keeps them. */
struct TraceState {
    pbObj obj;
    pbMonitor *monitor;
    trioFile *file;
};

namespace {

void traceStateFree(pbObj *obj)
{
    auto *state = (TraceState *)obj;
    pb::replace(&state->file, nullptr);
    pb::replace(&state->monitor, nullptr);
}

}  // namespace

PB_SORT_DEFINE(dbg, DBG___TRACE_STATE, .free = traceStateFree);
PB_OBJ_CREATE_DEFINE(traceStateCreateObj, TraceState, dbg___sort_DBG___TRACE_STATE);

namespace {

TraceState *traceState = nullptr;
ipcExecute *executeTraceStart = nullptr;
ipcExecute *executeTraceStop = nullptr;
ipc___FunctionRows *traceFunctions = nullptr;

/* Starts a file with the options (none: ends the one running). The new file starts before the
   old one ends, so no trace falls between them. */
void replaceFile(TraceState *state, struct trioFileOptions *options)
{
    pb::MonitorGuard guard(state->monitor);
    pb::Ref<trioFile> previous = pb::adopt(state->file);
    state->file = options ? trioFileCreate(options, nullptr) : nullptr;
}

/* The options with their file under the trace root: a "filename" that is one resource component
   becomes the name of that component there; a "resName" must be one there. Anything else, a name
   the options' restore dropped included, is refused (null). */
pb::Ref<struct trioFileOptions> confinedOptions(pbStore *store)
{
    auto options = pb::adopt(trioFileOptionsRestore(store));
    if (pbStoreHasAddressCstr(store, "filename", -1)) {
        auto filename = pb::adopt(pbStoreValueCstr(store, "filename", -1));
        if (!filename || !resNameComponentOk(filename.get())) return nullptr;
        auto name = pb::adopt(resNameCreate(RES_ROOT_TRACE));
        resNameAppendComponent(name.ptr(), filename.get());
        trioFileOptionsDelFilename(options.ptr());
        trioFileOptionsSetResName(options.ptr(), name.get());
    } else if (pbStoreHasAddressCstr(store, "resName", -1)) {
        auto name = pb::adopt(trioFileOptionsResName(options.get()));
        if (!name || resNameRoot(name.get()) != RES_ROOT_TRACE) return nullptr;
    }
    return options;
}

/* Its row takes one store; options naming a file outside the trace root are answered with
   failure, and the running file goes on. */
void dbg___FunctionTraceStart(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *values)
{
    PB_ASSERT(request);
    auto options = confinedOptions(values->store);
    if (!options) {
        auto trs = pb::adopt(trStreamCreateCstr("DBG_TRACE_START", -1));
        ipcServerRequestTraceCompleteAnchor(request,
                                            pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_INCOMING |
                                                                                    TR_LINK_FLAG_BIDIRECTIONAL))
                                                .get());
        trStreamSetNotable(trs.get());
        trStreamTextCstr(trs.get(), "[dbg___FunctionTraceStart()] file outside the trace root refused", -1);
        ipcServerRequestRespond(request, PB_FALSE, nullptr);
        return;
    }
    replaceFile((TraceState *)closure, options.get());
    ipcServerRequestRespond(request, PB_TRUE, nullptr);
}

/* Its row takes no payload; stopping when no file runs succeeds. */
void dbg___FunctionTraceStop(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    replaceFile((TraceState *)closure, nullptr);
    ipcServerRequestRespond(request, PB_TRUE, nullptr);
}

constexpr ipc___FunctionRow kTraceRows[] = {
    {"dbgTraceStart", IPC___FUNCTION_PAYLOAD_STORE, dbg___FunctionTraceStart},
    {"dbgTraceStop", IPC___FUNCTION_PAYLOAD_NONE, dbg___FunctionTraceStop},
};

}  // namespace

extern "C" {

PB_BOOL dbg___TraceStartDecode(pbBuffer *payload, struct trioFileOptions **options)
{
    PB_ASSERT(payload);
    PB_ASSERT(options);
    auto store = pb::adopt(dbg___StoreTryDecode(payload));
    if (!store) return PB_FALSE;
    pb::replace(options, confinedOptions(store.get()).release());
    return PB_TRUE;
}

void dbg___IpcTraceStartup(void)
{
    traceState = traceStateCreateObj();
    traceState->monitor = pbMonitorCreate();
    executeTraceStart = ipcExecuteCreateCstr("dbgTraceStart", -1, dbg___ExecuteTraceStart, nullptr);
    executeTraceStop = ipcExecuteCreateCstr("dbgTraceStop", -1, dbg___ExecuteTraceStop, nullptr);
    traceFunctions = ipc::functionRowsCreate(kTraceRows, &traceState->obj);
}

/* The functions go first; a file a request still running starts after that ends with the state. */
void dbg___IpcTraceShutdown(void)
{
    pb::replace(&executeTraceStart, nullptr);
    pb::replace(&executeTraceStop, nullptr);
    pb::replace(&traceFunctions, nullptr);
    replaceFile(traceState, nullptr);
    pb::replace(&traceState, nullptr);
}

}  // extern "C"

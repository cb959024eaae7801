/* The IPC client handle and its sort backend: the handle forwards to its implementation and its
   last release halts it; the configuration makes and reconfigures clients through one table row,
   without a status. */
#include "ipc/client/ipc_client.h"

#include "cs/sort/cs_sort_backend_table.h"
#include "ipc/client/ipc_client_private.h"
#include "ipc/ipc_private.h"
#include "pb/runtime/pb_closure.h"

// The public handle owns nothing but the closure, so its free function only has to free that
// closure. The state and its monitor live in the implementation.
struct ipcClient {
    pbObj obj;
    pb::Closure<ipc___ClientImp> imp;
};

namespace {

// Returns a borrowed pointer, good for as long as the caller keeps the client. A null client stops
// here, before the closure is read.
ipc___ClientImp *clientImp(ipcClient *client)
{
    PB_ASSERT(client);
    return client->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CLIENT, ipcClient, ipcClient, pb::closureFree<&ipcClient::imp>, nullptr, nullptr);

extern "C" {

ipcClient *ipcClientCreate(struct ipcClientOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    ipcClient *client = ipcClientCreateObj();
    // The closure takes over the creation reference and pairs it with the halt function. That
    // function asserts that the process is still running, so nothing else may halt this
    // implementation first.
    client->imp.adopt(ipc___ClientImpCreate(options, optionalAnchor), ipc___ClientImpHalt);
    return client;
}

void ipcClientTraceCompleteAnchor(ipcClient *client, trAnchor *anchor)
{
    ipc___ClientImpTraceCompleteAnchor(clientImp(client), anchor);
}

struct ipcClientOptions *ipcClientOptions(ipcClient *client) { return ipc___ClientImpOptions(clientImp(client)); }

// Returns once the options are recorded and the process is scheduled. Until that process has run,
// ipcClientOptions already gives the new options while ipc___ClientConfiguration still gives the
// applied ones.
void ipcClientSetOptions(ipcClient *client, struct ipcClientOptions *options)
{
    PB_ASSERT(options);
    ipc___ClientImpSetOptions(clientImp(client), options);
}

void ipcClientUpdateAddSignalable(ipcClient *client, pbSignalable *signalable)
{
    ipc___ClientImpUpdateAddSignalable(clientImp(client), signalable);
}

void ipcClientUpdateDelSignalable(ipcClient *client, pbSignalable *signalable)
{
    ipc___ClientImpUpdateDelSignalable(clientImp(client), signalable);
}

// Each out pointer may be null when the caller has no use for that value.
void ipc___ClientConfiguration(ipcClient *client, struct ipcClientOptions **options, inStack **inStack,
                               insStack **insStack, inQosStack **qosStack, inFilter **filter)
{
    ipc___ClientImpConfiguration(clientImp(client), options, inStack, insStack, qosStack, filter);
}

}  // extern "C"

namespace {

// The row is constexpr because startup and shutdown below take it as a template argument, which
// ties both to the same entry.
constexpr cs::SortBackendTable kClientSort(ipcClientSort, ipcClientCreate, ipcClientOptions, ipcClientSetOptions,
                                           ipcClientOptionsCreate, ipcClientOptionsRestore, ipcClientOptionsStore,
                                           ipcClientTraceCompleteAnchor);

}  // namespace

extern "C" {

void ipc___ClientSortStartup(void) { cs::sortBackendStartup<kClientSort>(); }

void ipc___ClientSortShutdown(void) { cs::sortBackendShutdown<kClientSort>(); }

}  // extern "C"

/* The IPC server handle and its sort backend: the handle forwards to its implementation and its
   last release halts it; the configuration makes and reconfigures servers through one table row. */
#include "ipc/server/ipc_server.h"

#include "cs/sort/cs_sort_backend_table.h"
#include "ipc/ipc_private.h"
#include "ipc/server/ipc_server_private.h"
#include "pb/runtime/pb_closure.h"

// Wraps a server implementation in a reference-counted handle and offers that handle to the
// configuration. Creation stores the implementation together with its halt function, and the
// public calls fetch it through one checked accessor and pass their arguments on. The sort table
// near the end collects the same public functions, so servers made from configuration take the
// same path as those created directly.
struct ipcServer {
    pbObj obj;
    pb::Closure<ipc___ServerImp> imp;
};

namespace {

// The one place where a null handle is caught. The result is borrowed and stays valid only while
// the handle is held.
ipc___ServerImp *serverImp(ipcServer *server)
{
    PB_ASSERT(server);
    return server->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_SERVER, ipcServer, ipcServer, pb::closureFree<&ipcServer::imp>, nullptr, nullptr);

extern "C" {

ipcServer *ipcServerCreate(struct ipcServerOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    ipcServer *server = ipcServerCreateObj();
    // The new implementation's reference moves into the handle without another retain; the halt
    // function stored with it is what closureFree needs at the last release.
    server->imp.adopt(ipc___ServerImpCreate(options, optionalAnchor), ipc___ServerImpHalt);
    return server;
}

void ipcServerTraceCompleteAnchor(ipcServer *server, trAnchor *anchor)
{
    ipc___ServerImpTraceCompleteAnchor(serverImp(server), anchor);
}

csStatus *ipcServerCsStatus(ipcServer *server) { return ipc___ServerImpCsStatus(serverImp(server)); }

void ipcServerUpdateAddSignalable(ipcServer *server, pbSignalable *signalable)
{
    ipc___ServerImpUpdateAddSignalable(serverImp(server), signalable);
}

void ipcServerUpdateDelSignalable(ipcServer *server, pbSignalable *signalable)
{
    ipc___ServerImpUpdateDelSignalable(serverImp(server), signalable);
}

// Function and struct share this name, and in C++ the function hides the type, so the type has to
// be written with the word struct.
struct ipcServerOptions *ipcServerOptions(ipcServer *server) { return ipc___ServerImpOptions(serverImp(server)); }

void ipcServerSetOptions(ipcServer *server, struct ipcServerOptions *options)
{
    PB_ASSERT(options);
    ipc___ServerImpSetOptions(serverImp(server), options);
}

PB_BOOL ipcServerUp(ipcServer *server) { return ipc___ServerImpUp(serverImp(server)); }

}  // extern "C"

namespace {

// ipcServerOptions here means the function that reads a server's options, not the struct. The
// table is constexpr because both hooks below take it as a template argument.
constexpr cs::SortBackendTable kServerSort(ipcServerSort, ipcServerCreate, ipcServerOptions, ipcServerSetOptions,
                                           ipcServerOptionsCreate, ipcServerOptionsRestore, ipcServerOptionsStore,
                                           ipcServerTraceCompleteAnchor, ipcServerCsStatus);

}  // namespace

extern "C" {

void ipc___ServerSortStartup(void) { cs::sortBackendStartup<kServerSort>(); }

// Must name the same table as start-up, so that the backend taken out is the one put in.
void ipc___ServerSortShutdown(void) { cs::sortBackendShutdown<kServerSort>(); }

}  // extern "C"
